#include "vault.hpp"

namespace tarn_editor_lib::vault {

void register_commands(shell::CommandTable&) {}

}  // namespace tarn_editor_lib::vault
