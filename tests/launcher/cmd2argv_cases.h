/*
 * cmd2argv_cases.h: command lines and the words cmd2argv must make of
 * them, as plain data: the host tests (tests/launcher/extent_test.cpp) and
 * the Wine test program (tests/windows/wine_cmdline.cpp) check the same
 * table.
 */
#ifndef KOVRA_TESTS_LAUNCHER_CMD2ARGV_CASES_H
#define KOVRA_TESTS_LAUNCHER_CMD2ARGV_CASES_H

struct Cmd2argvCase {
    const char *name;
    const char *line;
    int count;            /* how many words */
    const char *words[6]; /* the first count are the words */
};

static const Cmd2argvCase kCmd2argvCases[] = {
    {"two blanks between words", "a  b", 2, {"a", "b"}},
    {"quoted word keeps its blank", "\"x y\" z", 2, {"x y", "z"}},
    {"two quotes give one empty word", "\"\"", 1, {""}},
    {"quote left open to the end", "\"abc", 1, {"abc"}},
    {"word right after a closing quote", "\"a\"b", 2, {"a", "b"}},
    {"quote ending an unquoted word is consumed", "ab\"cd ef\"", 3, {"ab", "cd", "ef"}},
    {"quote at the end gives an empty word", "a \"", 2, {"a", ""}},
    {"leading blank gives an empty first word", " a", 2, {"", "a"}},
    {"trailing blanks give no word", "a   ", 1, {"a"}},
    {"tab, line feed, vertical tab, form feed, return separate", "a\tb\nc\vd\fe\rf", 6,
     {"a", "b", "c", "d", "e", "f"}},
    {"bytes from 0x80 are not white space", "\xa0x\x85 \xff", 2, {"\xa0x\x85", "\xff"}},
    {"bytes from 0x80 inside and at the start of words", "\xe9t\xe9 \xa0x", 2, {"\xe9t\xe9", "\xa0x"}},
    {"backslash has no meaning", "a\\\"b \"c\\\" d\\\\", 4, {"a\\", "b", "c\\", "d\\\\"}},
    {"backslash before a quote ends the word", "back\\\"slash", 2, {"back\\", "slash"}},
    {"quoted program path and words", "\"C:\\Kovra 4.3\\bin\\kohelp.exe\" \"first topic\" x", 3,
     {"C:\\Kovra 4.3\\bin\\kohelp.exe", "first topic", "x"}},
    {"quoted program path with one blank", "\"C:\\Kovra 4\\bin\\kohelp.exe\" \"first topic\" x", 3,
     {"C:\\Kovra 4\\bin\\kohelp.exe", "first topic", "x"}},
};

#endif
