#pragma once

// What every line list must do, as the open command and the help command use it, held against each one: the
// plain list, the command-line tool's streaming listing, and the memo lines over each window system's memo and over
// a plain text. A subject gives its
// LineList and, when asked, the text it holds or has passed on (every line followed by CR LF). The failures come
// back as text, so that any test framework can report them.

#include "LineList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dravik::test {

class LineListSubject {
public:
    virtual ~LineListSubject() = default;
    virtual LineList& lines() = 0;
    // The whole text, each line followed by CR LF; called once, at the end of a case.
    virtual std::string text() = 0;
};

struct LineListCase {
    const char* name;
    std::function<void(LineList&)> steps;
    int count;
    std::string text;
};

inline std::vector<LineListCase> lineListCases()
{
    return {
        {"empty", [](LineList&) {}, 0, ""},
        {"lines in order, empty ones included",
         [](LineList& l) {
             l.add("; one");
             l.add("");
             l.add("two");
         },
         3, "; one\r\n\r\ntwo\r\n"},
        {"every byte above ASCII stays itself",
         [](LineList& l) {
             l.add("; S45\xA0\xFF, v255");
             l.add("\x80\x81\x8D\x8F\x90\x9D\x9F");
             l.add(
                 "dr\xFC"
                 "cke \xE4 \xDF");
         },
         3,
         "; S45\xA0\xFF, v255\r\n\x80\x81\x8D\x8F\x90\x9D\x9F\r\ndr\xFC"
         "cke \xE4 \xDF\r\n"},
        {"clear then add",
         [](LineList& l) {
             l.add("old");
             l.add("older");
             l.clear();
             l.add("new");
         },
         1, "new\r\n"},
        {"the open command's loading notice removed",
         [](LineList& l) {
             for (const char* line : {"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"})
                 l.add(line);
             l.add("");
             l.add("");
             l.add("");
             l.add("please wait");
             for (int i = 0; i < 4; ++i)
                 l.deleteAt(8);
             l.add("; C55, v38");
         },
         9, "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\nh6\r\nh7\r\nh8\r\n; C55, v38\r\n"},
        {"first and last deleted",
         [](LineList& l) {
             l.add("a");
             l.add("b");
             l.add("c");
             l.deleteAt(2);
             l.deleteAt(0);
             l.add("d");
         },
         2, "b\r\nd\r\n"},
        {"the only line deleted",
         [](LineList& l) {
             l.add("a");
             l.deleteAt(0);
         },
         0, ""},
        {"many lines",
         [](LineList& l) {
             for (int i = 0; i < 20000; ++i)
                 l.add("000300: 0D0848C12D06 0D0848C10D06");
         },
         20000,
         [] {
             std::string text;
             for (int i = 0; i < 20000; ++i)
                 text += "000300: 0D0848C12D06 0D0848C10D06\r\n";
             return text;
         }()},
    };
}

inline std::vector<std::string> lineListFailures(const std::function<std::unique_ptr<LineListSubject>()>& make)
{
    std::vector<std::string> failures;
    for (const LineListCase& c : lineListCases()) {
        std::unique_ptr<LineListSubject> subject = make();
        c.steps(subject->lines());
        if (subject->lines().count() != c.count)
            failures.push_back(std::string(c.name) + ": count is " + std::to_string(subject->lines().count()) +
                               ", not " + std::to_string(c.count));
        const std::string text = subject->text();
        if (text != c.text)
            failures.push_back(std::string(c.name) + ": the text differs (" + std::to_string(text.size()) +
                               " bytes, not " + std::to_string(c.text.size()) + ")");
    }
    return failures;
}

} // namespace dravik::test
