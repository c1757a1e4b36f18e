// The engine's commands: ask_ollama, cancel_generation, reset_conversation, get_model_config,
// get_api_key_status and set_openrouter_api_key. Each reads its inputs through the Invocation
// in the order of the command table; the first that cannot be read rejects the call.
#pragma once

#include "app/command.h"

namespace tovra::app {

void register_engine_commands(CommandTable& table);

}  // namespace tovra::app
