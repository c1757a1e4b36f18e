/*
 * Runs the conversation commands against the database and shapes the results for the page. A
 * command locks the database, works through the locked connection and returns the first failure as
 * its answer. The lock lasts until the function returns, so the steps of one command are not
 * interleaved with another holder's; title generation differs and locks only to store the title.
 * Loading also replaces the model's context, and deleting also removes image files.
 */
#include "app/commands_store.h"

#include "engine/title_generation.h"
#include "images/image_store.h"
#include "store/conversation_store.h"
#include "store/record_rules.h"

namespace tovra::app {

namespace {

template <class T>
Json json_list(std::vector<T> records) {
  // Created as an array explicitly: a default Json is null, and an empty list must reach the page
  // as [].
  Json list(Json::value_t::array);
  // The JSON type has no reserve of its own, so the underlying array is used to allocate once.
  auto& items = list.get_ref<Json::array_t&>();
  items.reserve(records.size());
  for (T& record : records) items.push_back(store::to_json(std::move(record)));
  return list;
}

}  // namespace

Answer save_conversation(std::vector<store::SaveMessagePayload> messages, std::string model,
                         store::Database& db) {
  auto connection = db.lock();
  if (!connection) return std::move(connection).take_error();
  // The conversation row goes in first, because the messages are saved under the id it returns.
  auto id = store::insert_conversation(**connection, store::title_from_messages(messages), model);
  if (!id) return std::move(id).take_error();
  TOVRA_TRY(store::save_messages_transaction(**connection, *id, messages));
  return store::save_conversation_response(*id);
}

Answer persist_message(std::string conversation_id, std::string role, std::string content,
                       std::optional<std::string> quoted_text,
                       std::optional<std::vector<std::string>> image_paths,
                       std::optional<std::string> thinking_content, store::Database& db) {
  auto connection = db.lock();
  if (!connection) return std::move(connection).take_error();
  // The image paths are kept as JSON text in one field; delete_conversation parses that text back
  // into paths.
  const store::StoredMessage message{.role = std::move(role),
                                     .content = std::move(content),
                                     .quoted_text = std::move(quoted_text),
                                     .image_paths = store::image_paths_to_json(image_paths),
                                     .thinking_content = std::move(thinking_content)};
  // The new message's id is checked only for failure; the page gets null.
  auto id = store::insert_message(**connection, conversation_id, message);
  if (!id) return std::move(id).take_error();
  return Json();
}

Answer list_conversations(std::optional<std::string> search, store::Database& db) {
  auto connection = db.lock();
  if (!connection) return std::move(connection).take_error();
  auto summaries = store::list_conversation_summaries(**connection, search);
  if (!summaries) return std::move(summaries).take_error();
  return json_list(std::move(summaries).value());
}

Answer load_conversation(std::string conversation_id, store::Database& db,
                         engine::ConversationHistory& history) {
  // Database first, then the context's lock (inside replace), never the other way round.
  auto connection = db.lock();
  if (!connection) return std::move(connection).take_error();
  auto stored = store::load_messages_query(**connection, conversation_id);
  if (!stored) return std::move(stored).take_error();
  std::vector<engine::ModelMessage> context;
  context.reserve(stored->size());
  // Only role and content enter the model's context; quoted text, thinking and image paths are not
  // carried over. The strings are copied, because the stored records are still needed for the
  // answer.
  for (const auto& message : *stored) context.push_back({message.role, message.content, {}});
  // If the context cannot be replaced, the page gets the error instead of the messages, so it does
  // not show a conversation the model has not been given.
  TOVRA_TRY(history.try_replace(std::move(context)));
  return json_list(std::move(stored).value());
}

Answer delete_conversation(host::Host& app, std::string conversation_id, store::Database& db) {
  auto connection = db.lock();
  if (!connection) return std::move(connection).take_error();
  // The image paths are collected before the deletion, since they can be found only through the
  // stored messages.
  auto stored = store::load_messages_query(**connection, conversation_id);
  if (!stored) return std::move(stored).take_error();
  std::vector<std::string> image_paths;
  for (const auto& message : *stored) {
    if (!message.image_paths) continue;
    for (auto& path : store::parse_image_paths(*message.image_paths))
      image_paths.push_back(std::move(path));
  }
  TOVRA_TRY(store::delete_conversation_row(**connection, conversation_id));
  // Rows go first: a file removed for a row that stayed would leave a broken message.
  auto app_data_dir = app.app_data_dir();
  // The rows are already gone here, so this error means that image files were left in place, not
  // that the conversation still exists.
  if (!app_data_dir) return error("failed to resolve app data dir: " + app_data_dir.error());
  // Each result is dropped on purpose: one file that cannot be removed neither stops the others
  // nor turns the finished deletion into a failure.
  for (const std::string& path : image_paths) (void)images::remove_image(*app_data_dir, path);
  return Json();
}

Answer generate_title(std::string conversation_id, std::vector<store::SaveMessagePayload> messages,
                      store::Database& db, engine::HttpClient& client,
                      const engine::SystemPrompt& system_prompt,
                      const engine::ModelConfig& models) {
  // The lock is taken inside the callback, so this command does not hold the database while the
  // title is being generated. The callback refers to this call's parameters and must not be kept
  // after the call returns.
  auto store_title = [&](const std::string& title) -> Result<void> {
    auto connection = db.lock();
    if (!connection) return std::move(connection).take_error();
    return store::update_conversation_title(**connection, conversation_id, title);
  };
  TOVRA_TRY(engine::generate_title(client, system_prompt, models, messages, store_title));
  return Json();
}

}  // namespace tovra::app
