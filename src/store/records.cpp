/*
 * Converts between JSON values and the store's records. Incoming arrays pass through
 * payloads_from_json, which reads the objects one by one and returns the first error, so the
 * caller gets the whole list or none of it. Outgoing records are taken by value; their members
 * become local Json values, which record_of moves into one object in the order listed.
 */
#include "store/records.h"

#include "store/record_rules.h"
#include "util/json_fields.h"

namespace tovra::store {

namespace {

Result<SaveMessagePayload> payload_from_json(const Json& object) {
  const JsonFields fields(
      object, [](std::string_view key) { return "missing field `" + std::string(key) + "`"; });
  // Fields are read in a fixed order and the first failure returns, so an object lacking both
  // `role` and `content` reports `role`.
  auto role = fields.text("role");
  if (!role) return std::move(role).take_error();
  auto content = fields.text("content");
  if (!content) return std::move(content).take_error();
  auto quoted = fields.optional_text("quoted_text");
  if (!quoted) return std::move(quoted).take_error();
  auto images = fields.optional_texts("image_paths");
  if (!images) return std::move(images).take_error();
  auto thinking = fields.optional_text("thinking_content");
  if (!thinking) return std::move(thinking).take_error();
  // `id` and `created_at` are not named here and keep their defaults, "" and 0, even if the object
  // has such keys.
  return SaveMessagePayload{.role = std::move(role).value(),
                            .content = std::move(content).value(),
                            .quoted_text = std::move(quoted).value(),
                            .image_paths = image_paths_to_json(*images),
                            .thinking_content = std::move(thinking).value()};
}

// A default Json is null, so an absent text still gets its key; an empty string stays "" and is
// not turned into null.
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json();
}

}  // namespace

Result<std::vector<SaveMessagePayload>> payloads_from_json(const Json& messages) {
  auto objects = json_objects(messages);
  if (!objects) return std::move(objects).take_error();
  std::vector<SaveMessagePayload> payloads;
  payloads.reserve(objects->size());
  for (const Json* item : *objects) {
    auto payload = payload_from_json(*item);
    if (!payload) return std::move(payload).take_error();
    payloads.push_back(std::move(payload).value());
  }
  return payloads;
}

namespace {
// Members in the given order; reserved up front, since lists of records can be long.
Json record_of(std::initializer_list<std::pair<const char*, Json*>> members) {
  // The members come as pointers because the elements of an initializer_list are const, and a Json
  // held there by value could only be copied. The values pointed to are moved from, so a caller
  // must not use them again.
  Json record(Json::value_t::object);
  auto& object = record.get_ref<Json::object_t&>();
  object.reserve(members.size());
  // The keys are distinct: append without the map's search for an existing key.
  for (const auto& [key, value] : members) object.Container::emplace_back(key, std::move(*value));
  return record;
}
}  // namespace

Json to_json(StoredMessage message) {
  // Named locals, because record_of takes addresses and the values must live until it returns.
  Json id = std::move(message.id), role = std::move(message.role),
       content = std::move(message.content), quoted = text_or_null(std::move(message.quoted_text)),
       images = text_or_null(std::move(message.image_paths)),
       thinking = text_or_null(std::move(message.thinking_content)),
       created_at = message.created_at;
  return record_of({{"id", &id},
                    {"role", &role},
                    {"content", &content},
                    {"quoted_text", &quoted},
                    {"image_paths", &images},
                    {"thinking_content", &thinking},
                    {"created_at", &created_at}});
}

Json to_json(ConversationSummary summary) {
  Json id = std::move(summary.id), title = text_or_null(std::move(summary.title)),
       model = std::move(summary.model), updated_at = summary.updated_at,
       count = summary.message_count;
  // The order of this list is the key order of the output.
  return record_of({{"id", &id},
                    {"title", &title},
                    {"model", &model},
                    {"updated_at", &updated_at},
                    {"message_count", &count}});
}

Json save_conversation_response(const std::string& conversation_id) {
  Json record = Json::object();
  record["conversation_id"] = conversation_id;
  return record;
}

}  // namespace tovra::store
