/*
 * Checks the typed readers that take members out of a JSON object, and the reader that takes an
 * array of objects. The first test runs a table in which each row pairs an object with one reader,
 * and `outcome` turns the differently typed results into text so that one comparison serves them
 * all. The expected texts fix the exact error wording.
 */
#include "util/json_fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tovra {
namespace {

// What one reader made of a member: "ok:<value as JSON>", "none" or "error:<text>".
template <class T>
std::string outcome(const Result<T>& read) {
  // A failed read comes first, since the value may only be looked at on success.
  if (!read) return "error:" + read.error();
  // True only when T itself has has_value(), as the optional readers' results do. For {"k":null},
  // optional_text succeeds with an empty optional and yields "none", while text fails and yields
  // an error.
  if constexpr (requires { read->has_value(); }) {
    if (!read->has_value()) return "none";
    // Two steps in: the first star opens the result, the second the optional.
    return "ok:" + to_json_text(Json(**read));
  } else {
    return "ok:" + to_json_text(Json(*read));
  }
}

using Reader = std::function<std::string(const JsonFields&)>;

TEST(JsonFields, ReadsEachKindAndNamesWhatWasWrong) {
  // The readers return different types, so each is wrapped in a function giving a string. They all
  // read the key "k", which is why the rows use that name.
  const Reader text = [](const JsonFields& f) { return outcome(f.text("k")); };
  const Reader optional_text = [](const JsonFields& f) { return outcome(f.optional_text("k")); };
  const Reader texts = [](const JsonFields& f) { return outcome(f.texts("k")); };
  const Reader optional_texts = [](const JsonFields& f) { return outcome(f.optional_texts("k")); };
  const Reader boolean = [](const JsonFields& f) { return outcome(f.boolean("k")); };
  const Reader number = [](const JsonFields& f) { return outcome(f.number("k")); };
  struct Case {
    const char* object;
    // Points at one of the local readers above, which outlive the table.
    const Reader* reader;
    std::string expected;
  } cases[] = {
      {.object = R"({"k":"v"})", .reader = &text, .expected = R"(ok:"v")"},
      {.object = R"({})", .reader = &text, .expected = "error:no k"},
      {.object = R"({"k":null})",
       .reader = &text,
       .expected = "error:invalid type: null, expected a string"},
      {.object = R"({"K":"v"})", .reader = &text, .expected = "error:no k"},  // keys match exactly
      {.object = R"(["k"])",
       .reader = &text,
       .expected = "error:no k"},  // not an object: no members
      {.object = R"({"k":"v"})", .reader = &optional_text, .expected = R"(ok:"v")"},
      {.object = R"({})", .reader = &optional_text, .expected = "none"},
      {.object = R"({"k":null})", .reader = &optional_text, .expected = "none"},
      {.object = R"({"k":false})",
       .reader = &optional_text,
       .expected = "error:invalid type: boolean `false`, expected a string"},
      {.object = R"({"k":["a","b"]})", .reader = &texts, .expected = R"(ok:["a","b"])"},
      {.object = R"({"k":[]})", .reader = &texts, .expected = "ok:[]"},
      {.object = R"({"k":"a"})",
       .reader = &texts,
       .expected = "error:invalid type: string \"a\", expected a sequence"},
      {.object = R"({"k":["a",1]})",
       .reader = &texts,
       .expected = "error:invalid type: number `1`, expected a string"},
      {.object = R"({"k":null})", .reader = &optional_texts, .expected = "none"},
      {.object = R"({"k":{}})",
       .reader = &optional_texts,
       .expected = "error:invalid type: map, expected a sequence"},
      {.object = R"({"k":true})", .reader = &boolean, .expected = "ok:true"},
      {.object = R"({"k":"yes"})",
       .reader = &boolean,
       .expected = "error:invalid type: string \"yes\", expected a boolean"},
      {.object = R"({"k":-2.5})", .reader = &number, .expected = "ok:-2.5"},
      {.object = R"({"k":[1]})",
       .reader = &number,
       .expected = "error:invalid type: sequence, expected f64"},
  };
  for (const Case& c : cases) {
    const Json object = Json::parse(c.object);
    // The callback words the error for a missing required member, here "no k". It is not used for
    // a null or mistyped member, whose message names what was found and what was expected; the
    // optional readers report a missing member as "none".
    const JsonFields fields(object, [](std::string_view key) { return "no " + std::string(key); });
    EXPECT_EQ((*c.reader)(fields), c.expected) << c.object;
  }
}

TEST(JsonObjects, IsAnArrayOfObjectsOrTheReasonWhyNot) {
  EXPECT_EQ(json_objects(Json::parse(R"([{"a":1},{}])"))->size(), 2u);
  EXPECT_EQ(json_objects(Json::parse(R"({"a":1})")).error(),
            "invalid type: map, expected a sequence");
  // The first element is valid, so the error must come from the second: one element that is not an
  // object fails the whole array, and the message describes that element.
  EXPECT_EQ(json_objects(Json::parse(R"([{},5])")).error(),
            "invalid type: number `5`, expected a map");
}

}  // namespace
}  // namespace tovra
