/*
 * Process entry: hands the arguments to `run` and returns its exit status.
 */
#include "tarn_editor.hpp"

int main(int argc, char** argv) { return tarn_editor_lib::run(argc, argv); }
