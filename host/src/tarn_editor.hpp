#pragma once
#include <memory>

#include "config/settings_store.hpp"
#include "shell/app.hpp"
#include "shell/secret_store.hpp"

namespace tarn_editor_lib {

// Everything the product registers, kept alive for the process.
struct Product {
  std::unique_ptr<shell::SecretStore> secrets;
  std::unique_ptr<config::SettingsStore> settings;
};

// Registers the shell services, the state objects (in their fixed order), the
// command table and the start-up hook on `setup`.
Product build_app(shell::AppSetup& setup);

// The state objects and the command table without the window's start-up and
// shutdown hooks: what the command line serves its script core with.
Product build_commands(shell::AppSetup& setup);

// The product's command table (without the shell's own services).
void register_commands(shell::CommandTable& table, Product& product);

// Process entry: the window, or the JSON-lines bridge with --bridge.
int run(int argc, char** argv);

}  // namespace tarn_editor_lib
