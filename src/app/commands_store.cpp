#include "app/commands_store.h"

#include "engine/conversation_history.h"
#include "engine/http_client.h"
#include "engine/settings.h"
#include "engine/title_generation.h"
#include "images/image_store.h"
#include "store/conversation_store.h"
#include "store/database.h"
#include "store/record_rules.h"
#include "store/records.h"

namespace tovra::app {

namespace {

using store::Database;

// The `messages` argument as message records; a record's own error names the argument.
Result<std::vector<store::SaveMessagePayload>> read_payloads(const Invocation& call) {
  auto objects = call.objects("messages");
  if (!objects) return std::move(objects).take_error();
  auto payloads = store::payloads_from_json(*objects);
  if (!payloads) return call.invalid_argument("messages", payloads.error());
  return payloads;
}

template <class T>
Json json_list(std::vector<T> records) {
  Json list(Json::value_t::array);
  auto& items = list.get_ref<Json::array_t&>();
  items.reserve(records.size());
  for (T& record : records) items.push_back(store::to_json(std::move(record)));
  return list;
}

Answer save_conversation(Invocation& call) {
  auto payloads = read_payloads(call);
  if (!payloads) return std::move(payloads).take_error();
  auto model = call.text("model");
  if (!model) return std::move(model).take_error();
  auto db = call.state<Database>("db");
  if (!db) return std::move(db).take_error();

  auto connection = (*db)->lock();
  if (!connection) return std::move(connection).take_error();
  auto id = store::insert_conversation(**connection, store::title_from_messages(*payloads), *model);
  if (!id) return std::move(id).take_error();
  std::vector<store::NewMessage> messages;
  messages.reserve(payloads->size());
  for (const auto& payload : *payloads) messages.push_back(store::new_message_from(payload));
  TOVRA_TRY(store::save_messages_transaction(**connection, *id, messages));
  return store::save_conversation_response(*id);
}

Answer persist_message(Invocation& call) {
  auto conversation_id = call.text("conversationId");
  if (!conversation_id) return std::move(conversation_id).take_error();
  auto role = call.text("role");
  if (!role) return std::move(role).take_error();
  auto content = call.text("content");
  if (!content) return std::move(content).take_error();
  auto quoted_text = call.optional_text("quotedText");
  if (!quoted_text) return std::move(quoted_text).take_error();
  auto image_paths = call.optional_texts("imagePaths");
  if (!image_paths) return std::move(image_paths).take_error();
  auto thinking_content = call.optional_text("thinkingContent");
  if (!thinking_content) return std::move(thinking_content).take_error();
  auto db = call.state<Database>("db");
  if (!db) return std::move(db).take_error();

  auto connection = (*db)->lock();
  if (!connection) return std::move(connection).take_error();
  store::NewMessage message{
      std::move(role).value(), std::move(content).value(), std::move(quoted_text).value(),
      store::image_paths_to_json(*image_paths), std::move(thinking_content).value()};
  auto id = store::insert_message(**connection, *conversation_id, message);
  if (!id) return std::move(id).take_error();
  return Json();
}

Answer list_conversations(Invocation& call) {
  auto search = call.optional_text("search");
  if (!search) return std::move(search).take_error();
  auto db = call.state<Database>("db");
  if (!db) return std::move(db).take_error();

  auto connection = (*db)->lock();
  if (!connection) return std::move(connection).take_error();
  auto summaries = store::list_conversation_summaries(**connection, *search);
  if (!summaries) return std::move(summaries).take_error();
  return json_list(std::move(summaries).value());
}

Answer load_conversation(Invocation& call) {
  auto conversation_id = call.text("conversationId");
  if (!conversation_id) return std::move(conversation_id).take_error();
  auto db = call.state<Database>("db");
  if (!db) return std::move(db).take_error();
  auto history = call.state<engine::ConversationHistory>("history");
  if (!history) return std::move(history).take_error();

  // Database first, then the context's lock (inside replace), never the other way round.
  auto connection = (*db)->lock();
  if (!connection) return std::move(connection).take_error();
  auto stored = store::load_messages_query(**connection, *conversation_id);
  if (!stored) return std::move(stored).take_error();
  std::vector<engine::ModelMessage> context;
  context.reserve(stored->size());
  for (const auto& message : *stored) context.push_back({message.role, message.content, {}});
  TOVRA_TRY((*history)->try_replace(std::move(context)));
  return json_list(std::move(stored).value());
}

Answer delete_conversation(Invocation& call) {
  host::Host& app = call.app();
  auto conversation_id = call.text("conversationId");
  if (!conversation_id) return std::move(conversation_id).take_error();
  auto db = call.state<Database>("db");
  if (!db) return std::move(db).take_error();

  auto connection = (*db)->lock();
  if (!connection) return std::move(connection).take_error();
  auto stored = store::load_messages_query(**connection, *conversation_id);
  if (!stored) return std::move(stored).take_error();
  std::vector<std::string> image_paths;
  for (const auto& message : *stored) {
    if (!message.image_paths) continue;
    for (auto& path : store::parse_image_paths(*message.image_paths))
      image_paths.push_back(std::move(path));
  }
  TOVRA_TRY(store::delete_conversation_row(**connection, *conversation_id));
  // Rows go first: a file removed for a row that stayed would leave a broken message.
  auto app_data_dir = app.app_data_dir();
  if (!app_data_dir) return error("failed to resolve app data dir: " + app_data_dir.error());
  for (const std::string& path : image_paths) (void)images::remove_image(*app_data_dir, path);
  return Json();
}

Answer generate_title(Invocation& call) {
  auto conversation_id = call.text("conversationId");
  if (!conversation_id) return std::move(conversation_id).take_error();
  auto payloads = read_payloads(call);
  if (!payloads) return std::move(payloads).take_error();
  auto db = call.state<Database>("db");
  if (!db) return std::move(db).take_error();
  auto client = call.state<engine::HttpClient>("client");
  if (!client) return std::move(client).take_error();
  auto system_prompt = call.state<engine::SystemPrompt>("systemPrompt");
  if (!system_prompt) return std::move(system_prompt).take_error();
  auto models = call.state<engine::ModelConfig>("modelConfig");
  if (!models) return std::move(models).take_error();

  Database& database = **db;
  auto store_title = [&](const std::string& title) -> Result<void> {
    auto connection = database.lock();
    if (!connection) return std::move(connection).take_error();
    return store::update_conversation_title(**connection, *conversation_id, title);
  };
  TOVRA_TRY(engine::generate_title(**client, **system_prompt, **models, *payloads, store_title));
  return Json();
}

}  // namespace

void register_store_commands(CommandTable& table) {
  table.add({"generate_title", RunsOn::async_task, generate_title});
  table.add({"save_conversation", RunsOn::ui_thread, save_conversation});
  table.add({"persist_message", RunsOn::ui_thread, persist_message});
  table.add({"list_conversations", RunsOn::ui_thread, list_conversations});
  table.add({"load_conversation", RunsOn::ui_thread, load_conversation});
  table.add({"delete_conversation", RunsOn::ui_thread, delete_conversation});
}

}  // namespace tovra::app
