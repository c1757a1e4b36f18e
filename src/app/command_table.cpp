/*
 * Binds the page-facing command names to their handlers, inputs and threads. Calling a command
 * reads its inputs from left to right and then passes the values to the handler in that same
 * order. Three handlers are wrapped in lambdas first, because they need a screen back end or the
 * decoding budget, which are not inputs of a call. Those lambdas own what they capture, so the
 * finished table depends on nothing local to the function that builds it.
 */
#include "app/command_table.h"

#include "app/commands_engine.h"
#include "app/commands_images.h"
#include "app/commands_overlay.h"
#include "app/commands_store.h"
#include "images/png_encoder.h"

namespace tovra::app {

// The factory runs at each capture, not here, so building the table touches no screen.
CommandTable make_command_table() {
  return make_command_table([] { return platform::make_screen_capture(images::encode_png); });
}

// The factory is copied into both capture lambdas and may be called from async tasks, so it must
// stay callable for as long as the table is used.
CommandTable make_command_table(ScreenCaptureFactory make_screen_capture) {
  using namespace input;
  constexpr RunsOn ui = RunsOn::ui_thread;
  constexpr RunsOn task = RunsOn::async_task;

  // The shared objects, by the argument names their failures give.
  const Shared<engine::HttpClient> client{"client"};
  const Shared<engine::GenerationState> generation{"generation"};
  const Shared<engine::ConversationHistory> history{"history"};
  const Shared<engine::SystemPrompt> system_prompt{"systemPrompt"};
  const Shared<engine::ModelConfig> model_config{"modelConfig"};
  const Shared<engine::BackendConfig> backend_config{"backendConfig"};
  // These descriptors hold only a name; the object is looked up in the Invocation at each call, so
  // it need not exist while the table is built.
  const Shared<store::Database> db{"db"};

  // Every image being stored decodes under this one budget, however many the page sends at once.
  auto budget = std::make_shared<images::DecodeBudget>();
  // A new back end is made for each call and destroyed once the capture has returned. The factory
  // must give a non-null pointer, because the result is dereferenced at once.
  auto capture_screenshot = [make_screen_capture](host::Host& app) {
    return capture_screenshot_command(app, *make_screen_capture());
  };
  // The budget can go by reference here: the lambda's own shared_ptr keeps it alive during the
  // call.
  auto capture_full_screen = [make_screen_capture, budget](host::Host& app) {
    return capture_full_screen_command(app, *make_screen_capture(), *budget);
  };
  // The shared_ptr itself is handed over, because the decoding job on the blocking pool keeps its
  // own share of the budget.
  auto save_image = [budget](host::Host& app, std::string image_data_base64) {
    return save_image_command(app, std::move(image_data_base64), budget);
  };

  // The order of inputs decides which failure the page sees: if "message" and the client are both
  // missing, ask_ollama answers for "message". The compiler checks types, not meaning, so swapping
  // two inputs of one type, such as "role" and "content" in persist_message, still compiles and
  // passes the values to the wrong parameters. Keep each list in step with its handler's
  // parameters.
  return CommandTable({
      // The application handle comes last: it cannot fail, and it only locates the image store.
      command("ask_ollama", task, ask_ollama, Text{"message"}, OptionalText{"quotedText"},
              OptionalTexts{"imagePaths"}, Boolean{"think"}, Channel{"onEvent"}, client, generation,
              history, system_prompt, model_config, backend_config, AppHandle{}),
      command("generate_title", task, generate_title, Text{"conversationId"}, Payloads{"messages"},
              db, client, system_prompt, model_config),
      command("cancel_generation", task, cancel_generation, generation),
      command("reset_conversation", ui, reset_conversation, history),
      command("get_model_config", ui, get_model_config, model_config),
      command("get_api_key_status", ui, get_api_key_status, backend_config),
      command("set_openrouter_api_key", ui, set_openrouter_api_key, Text{"apiKey"}, backend_config),
      command("save_conversation", ui, save_conversation, Payloads{"messages"}, Text{"model"}, db),
      command("persist_message", ui, persist_message, Text{"conversationId"}, Text{"role"},
              Text{"content"}, OptionalText{"quotedText"}, OptionalTexts{"imagePaths"},
              OptionalText{"thinkingContent"}, db),
      command("list_conversations", ui, list_conversations, OptionalText{"search"}, db),
      command("load_conversation", ui, load_conversation, Text{"conversationId"}, db, history),
      command("delete_conversation", ui, delete_conversation, AppHandle{}, Text{"conversationId"},
              db),
      command("notify_frontend_ready", ui, notify_frontend_ready, AppHandle{}),
      command("notify_overlay_hidden", ui, notify_overlay_hidden),
      command("set_window_frame", ui, set_window_frame, AppHandle{}, Number{"x"}, Number{"y"},
              Number{"width"}, Number{"height"}),
      command("finish_onboarding", ui, finish_onboarding, db, AppHandle{}),
      command("quit_and_relaunch", ui, quit_and_relaunch, AppHandle{}),
      command("check_accessibility_permission", ui, check_accessibility_permission),
      command("check_screen_recording_permission", ui, check_screen_recording_permission),
      command("check_screen_recording_tcc_granted", ui, check_screen_recording_tcc_granted),
      command("open_accessibility_settings", ui, open_accessibility_settings),
      command("open_screen_recording_settings", ui, open_screen_recording_settings),
      command("request_screen_recording_access", ui, request_screen_recording_access),
      command("capture_screenshot_command", task, capture_screenshot, AppHandle{}),
      command("capture_full_screen_command", task, capture_full_screen, AppHandle{}),
      command("save_image_command", task, save_image, AppHandle{}, Text{"imageDataBase64"}),
      command("remove_image_command", ui, remove_image_command, AppHandle{}, Text{"path"}),
      command("cleanup_orphaned_images_command", ui, cleanup_orphaned_images_command, AppHandle{},
              Texts{"referencedPaths"}),
  });
}

}  // namespace tovra::app
