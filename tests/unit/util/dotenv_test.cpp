/*
 * Checks the path of a .env file from text to environment: parsing into ordered name and value
 * pairs, searching upwards for the nearest file, and setting variables that are not set yet. The
 * parser and the line writer are also run against each other, so a written value must come back
 * unchanged. The apply tests change the environment of the test process, so their fixture clears
 * the variables they use.
 */
#include "util/dotenv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "temp_dir.h"

namespace tovra {
namespace {

// One parser input with the entries it must yield, in file order. The name becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct ParseCase {
  const char* name;
  const char* text;
  DotenvEntries expected;
};

class DotenvParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DotenvParse, ReadsEntries) {
  // Compares the full list, so order and duplicates count. A quoted value may span lines, yet an
  // unterminated quote costs only its own line: in A="open followed by B=2, parsing resumes at the
  // second line and still finds B.
  EXPECT_EQ(parse_dotenv(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, DotenvParse,
    ::testing::Values(
        // The exact form the key store writes must read back.
        ParseCase{.name = "key_store_line",
                  .text = "TOVRA_API_KEY=sk-or-v1-abc\n",
                  .expected = {{"TOVRA_API_KEY", "sk-or-v1-abc"}}},
        ParseCase{.name = "no_final_newline", .text = "A=1", .expected = {{"A", "1"}}},
        ParseCase{.name = "crlf", .text = "A=1\r\nB=2\r\n", .expected = {{"A", "1"}, {"B", "2"}}},
        ParseCase{.name = "comments_and_blanks",
                  .text = "# c\n\n   \n  # indented\nA=1\n",
                  .expected = {{"A", "1"}}},
        ParseCase{.name = "export_prefix",
                  .text = "export A=1\nexport\tB=2\n",
                  .expected = {{"A", "1"}, {"B", "2"}}},
        ParseCase{.name = "name_starting_with_export",
                  .text = "exporter=1\n",
                  .expected = {{"exporter", "1"}}},
        ParseCase{.name = "blanks_around",
                  .text = "  A =  spaced value  \n",
                  .expected = {{"A", "spaced value"}}},
        ParseCase{.name = "inline_comment",
                  .text = "A=value # note\nB=a#b\n",
                  .expected = {{"A", "value"}, {"B", "a#b"}}},
        ParseCase{.name = "empty_value", .text = "A=\nB=   \n", .expected = {{"A", ""}, {"B", ""}}},
        ParseCase{.name = "equals_in_value",
                  .text = "URL=http://h/?a=b\n",
                  .expected = {{"URL", "http://h/?a=b"}}},
        ParseCase{.name = "single_quotes_literal",
                  .text = "A='x # \\n $y'\n",
                  .expected = {{"A", "x # \\n $y"}}},
        ParseCase{.name = "double_quote_escapes",
                  .text = R"(A="l1\nl2 \"q\" \\ \$")"
                          "\n",
                  .expected = {{"A", "l1\nl2 \"q\" \\ $"}}},
        ParseCase{.name = "multi_line_double",
                  .text = "P=\"line one\nline two\"\nB=2\n",
                  .expected = {{"P", "line one\nline two"}, {"B", "2"}}},
        ParseCase{.name = "quoted_then_comment", .text = "A=\"v\" # c\n", .expected = {{"A", "v"}}},
        // Malformed lines are skipped; the entries around them still count.
        ParseCase{.name = "no_equals", .text = "JUST_A_NAME\nA=1\n", .expected = {{"A", "1"}}},
        ParseCase{
            .name = "bad_name", .text = "1A=x\n-B=y\nC D=z\nE=ok\n", .expected = {{"E", "ok"}}},
        ParseCase{
            .name = "unterminated_quote", .text = "A=\"open\nB=2\n", .expected = {{"B", "2"}}},
        ParseCase{.name = "junk_after_quote", .text = "A=\"v\"x\nB=2\n", .expected = {{"B", "2"}}},
        ParseCase{.name = "duplicates_kept_in_order",
                  .text = "A=1\nA=2\n",
                  .expected = {{"A", "1"}, {"A", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DotenvParse, BinaryBytesBeforeValidLinesDoNotStopParsing) {
  // The length is passed explicitly because the text contains a NUL, at which construction from a
  // plain C string would stop, before the valid line.
  std::string text("\xff\xfe\x00junk\nA=1\n", 13);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(parse_dotenv(text), (DotenvEntries{{"A", "1"}}));
}

TEST(DotenvFind, NearestDirectoryWins) {
  testing::TempDir root;
  auto deep = root.path() / "a" / "b" / "c";
  std::filesystem::create_directories(deep);
  auto outside = find_dotenv(deep);  // a stray file above the temporary directory may exist
  // The search climbs past the temporary root, so a hit further up is allowed; only a result
  // inside the root would be wrong at this point.
  EXPECT_TRUE(!outside || !outside->string().starts_with(root.path().string()));

  auto upper = root.write("a/.env", "A=1\n");
  EXPECT_EQ(find_dotenv(deep), upper);

  // The starting directory itself is looked at before its parents, so this file now hides a/.env.
  auto lower = root.write("a/b/c/.env", "A=2\n");
  EXPECT_EQ(find_dotenv(deep), lower);
}

TEST(DotenvFind, DirectoryNamedDotenvIsNotAFile) {
  testing::TempDir root;
  auto top = root.write(".env", "A=1\n");
  std::filesystem::create_directories(root.path() / "sub" / ".env");
  // A directory called .env does not end the search; it moves on to the parent and finds the
  // regular file there.
  EXPECT_EQ(find_dotenv(root.path() / "sub"), top);
}

// The environment is shared by the whole process, so a variable left behind would win over the
// file in the next test and change its result. The names used here must therefore match the list
// in TearDown.
class DotenvApply : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"TOVRA_DOTENV_T1", "TOVRA_DOTENV_T2", "TOVRA_DOTENV_T3"})
      ::unsetenv(name);
  }
  // Returns a marker for a missing variable, so that it can be told from one set to an empty
  // string.
  static std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
  }
};

TEST_F(DotenvApply, EnvironmentWinsOverFileAndFirstEntryWinsInFile) {
  testing::TempDir root;
  root.write(".env",
             "TOVRA_DOTENV_T1=from-file\nTOVRA_DOTENV_T2=first\nTOVRA_DOTENV_T2=second\n"
             "TOVRA_DOTENV_T3=set\n");
  ::setenv("TOVRA_DOTENV_T1", "from-env", 1);
  ::setenv("TOVRA_DOTENV_T3", "", 1);  // set, though empty: still wins
  // T2 appears twice in the file and the first value stays, although the parser keeps both
  // entries. T1 and T3 are already set, so the file leaves them alone.
  apply_dotenv(root.path());
  EXPECT_EQ(env("TOVRA_DOTENV_T1"), "from-env");
  EXPECT_EQ(env("TOVRA_DOTENV_T2"), "first");
  EXPECT_EQ(env("TOVRA_DOTENV_T3"), "");
}

TEST_F(DotenvApply, ReadsOnlyTheNearestFile) {
  testing::TempDir root;
  root.write(".env", "TOVRA_DOTENV_T1=upper\nTOVRA_DOTENV_T2=upper\n");
  root.write("work/.env", "TOVRA_DOTENV_T1=lower\n");
  apply_dotenv(root.path() / "work");
  EXPECT_EQ(env("TOVRA_DOTENV_T1"), "lower");
  // The upper file does define T2, but files are not merged: once work/.env is found, the one
  // above it is not read.
  EXPECT_EQ(env("TOVRA_DOTENV_T2"), "<unset>");
}

TEST_F(DotenvApply, MissingOrMalformedFileChangesNothingAndDoesNotFail) {
  testing::TempDir root;
  // The starting directory need not exist. This call comes before the malformed file is written,
  // so the two conditions are tried separately.
  apply_dotenv(root.path() / "does" / "not" / "exist");
  root.write(".env", std::string("\x00\xff=\"\n'''\n=\n", 10));
  apply_dotenv(root.path());
  EXPECT_EQ(env("TOVRA_DOTENV_T1"), "<unset>");
}

// Opening a FIFO for reading blocks until a writer appears, and /dev/zero has no end, so treating
// either as a file would hang the test. The search must pass over both and reach the regular file
// in the root.
TEST_F(DotenvApply, AFifoOrADeviceNamedDotenvIsPassedOverWithoutBlocking) {
  testing::TempDir root;
  root.write(".env", "TOVRA_DOTENV_T1=regular\n");
  std::filesystem::create_directories(root.path() / "fifo");
  ASSERT_EQ(::mkfifo((root.path() / "fifo" / ".env").c_str(), 0600), 0);
  std::filesystem::create_directories(root.path() / "device");
  std::filesystem::create_symlink("/dev/zero", root.path() / "device" / ".env");
  // The variable is cleared before each directory; otherwise the value set in the first pass would
  // remain and the second check would succeed whatever apply_dotenv did.
  for (const char* dir : {"fifo", "device"}) {
    ::unsetenv("TOVRA_DOTENV_T1");
    apply_dotenv(root.path() / dir);
    EXPECT_EQ(env("TOVRA_DOTENV_T1"), "regular") << dir;
  }
}

TEST(DotenvLine, EveryValueReadsBackByteForByte) {
  for (const char* value :
       {"", "plain", "a #b", "a#b", " lead", "trail\t", "'single'", "\"double\"", "it's",
        "back\\slash\\", "two\nlines\r\n", "x = y", "#first", "$HOME"}) {
    const std::string line = dotenv_line("NAME", value);
    // The following NEXT entry shows that the value ends where it should: a quote closed too late
    // would swallow it, and a raw line break in the value could add stray entries.
    EXPECT_EQ(parse_dotenv(line + "\nNEXT=1\n"), (DotenvEntries{{"NAME", value}, {"NEXT", "1"}}))
        << line;
  }
  // A hash starts a comment only after a blank, so "a#b" can stay bare while "a #b" needs quotes.
  EXPECT_EQ(dotenv_line("NAME", "a#b"), "NAME=a#b");
  EXPECT_EQ(dotenv_line("NAME", "a #b"), "NAME=\"a #b\"");
}

}  // namespace
}  // namespace tovra
