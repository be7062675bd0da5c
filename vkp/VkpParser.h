#pragma once

// Reads the text of a .vkp patch, the format of the v_Klay flasher, in one pass.
//
// Text. Line ends are CR LF, LF, CR or LF CR; a CR or LF pairs with the byte after it when that is the other one
// (so LF CR CR LF is two line ends). The text is Windows-1251; after a UTF-8 byte-order mark it is UTF-8. Lines
// and columns in diagnostics count from 1; columns count bytes, the byte-order mark not included. A text that
// opens with a UTF-16 byte-order mark is refused.
//
// Comments. ';' and '//' run to the end of the line, '/* ... */' may sit inside a line or cover several; a comment
// counts as a blank, so a '/* ... */' that covers line ends inside a record continues the record. A line whose
// first token is '#' is a comment unless that token is '#pragma' (followed by a blank, a comment or the line's
// end). A stray '*/' is skipped with a warning; an unterminated '/*' makes the rest of the text a comment, with a
// warning at the '/*'.
//
// Pragmas. '#pragma enable NAME' or '#pragma disable NAME', case as written here, NAME one of
// warn_no_old_on_apply, warn_if_new_exist_on_apply, warn_if_old_exist_on_undo, undo, old_equal_ff; a comment may
// follow. Each holds from its line on. Enabling what is enabled or disabling what is disabled is a warning, and
// so is a pragma left different from its default (see Pragmas) at the end of the text.
//
// Offsets. A line '+HEX' or '-HEX' (optionally '0x' after the sign, at most FFFFFFFF) sets the offset added to
// (or, for '-', subtracted from) every later record's address, replacing the one before; '+0' or '-0' ends it.
// An offset other than 0 at the end of the text is a warning. An address that the offset takes outside
// 0..FFFFFFFF is an error, and so is a record whose bytes run past FFFFFFFF.
//
// Records. 'ADDRESS: [OLD] NEW', the address in hex (optionally '0x', at most FFFFFFFF, leading blanks allowed),
// the colon right after it, then blanks or none. The data is one or two groups separated by blanks (two groups
// are OLD then NEW, one is NEW alone); a group is items joined by commas that touch the items on both sides, or
// touching each other without a comma where one of the two is a string ("ab"00, 00"ab", "a""b"): the group
// ends at the first blank. A blank or a comment beside a comma is an error (readers disagree on where such a
// record's groups end). After the data only blanks and a comment may follow. A '\' that ends a line outside a
// string (blanks may follow it) continues the record on the next line and counts as a blank there: to split one
// group, end the line with a comma right before the '\'. Items:
//   hex pairs   an even number of hex digits, either case
//   0xH...      1 to 8 hex digits, little-endian, ceil(digits / 2) bytes
//   0nB...      1 to 32 binary digits, little-endian, ceil(digits / 8) bytes
//   0iD...      decimal, little-endian: 1 to 3 digits make 1 byte (0..255), 5, 8, 10, 13, 15, 17 or 20 digits
//               make 2 to 8 bytes (leading zeros count); 0i+D... and 0i-D... the same widths, signed and
//               symmetric (1 byte: -127..127, 2 bytes: -32767..32767, ...), negatives in two's complement
//   "..."       the bytes as they stand (UTF-8 bytes in a UTF-8 text)
//   '...'       the text as UTF-16LE: Windows-1251 bytes mapped to Unicode (0x98, unassigned, to U+0098), or
//               the UTF-8 decoded in a UTF-8 text, with surrogate pairs above U+FFFF
// The 'x', 'n' and 'i' after the 0 may be upper case. Escapes in strings: \a \b \t \r \n \v \f \e \\ \/ \* \" \'
// \` and '\ ' (a blank); \NNN, one to three octal digits up to 377; \xNN, two hex digits (in "..." up to 7E);
// \uNNNN, four hex digits (in '...' only; one UTF-16 unit). In '...' an escape stands for one UTF-16 unit. A '\'
// that ends a line inside a string joins the next line to the string (neither the '\' nor the line end are
// part of it). A string ends at its line's end otherwise: unterminated. '/*', '*/' and '//' inside a string must
// be escaped ('\/*'). A 0x, 0n or 0i number must not touch a comment (put a blank between); hex pairs and
// strings may. N, X and ? (either case) where a digit would stand are placeholders (NN, XX, ??): a template to
// fill in, refused.
//
// A record without OLD gets a warning (it cannot be undone) unless old_equal_ff holds, under which its OLD is FF
// bytes of NEW's length. OLD may be longer than NEW, not shorter.
//
// Errors refuse the patch; after one the parser resumes at the next line, and it stops after 100 errors. Records
// with an error are left out of the patch. At most 1000 warnings are kept, the rest counted.

#include "VkpPatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::vkp {

struct Diagnostic {
    std::uint32_t line = 0;   // 1-based
    std::uint32_t column = 0; // 1-based, in bytes
    std::string message;

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

enum class DiagnosticKind { Error, Warning };

struct ParseResult {
    Patch patch; // the records without errors; use it only when ok()
    std::vector<Diagnostic> errors;
    std::vector<Diagnostic> warnings;
    std::size_t omittedWarnings = 0; // warnings past the first 1000, counted only
    bool utf8 = false;               // the text opened with a UTF-8 byte-order mark
    std::string fileName;            // as given to parsePatch, for formatDiagnostic
    // The header: the text's bytes before the line on which the first record kept in patch stands (a UTF-8
    // byte-order mark included; the whole text when patch holds no record), so that a patch written from this one
    // can copy it as it stands. headerDirectiveLines are the lines in it (1-based, ascending) that hold a pragma
    // or an offset, which such a copy leaves out when the records written after it carry their own.
    std::size_t headerEnd = 0;
    std::vector<std::uint32_t> headerDirectiveLines;

    bool ok() const { return errors.empty(); }
};

// Why a patch without any record (an empty text, comments only, a truncated download) is refused by every
// command: checking it would find nothing to conflict with and call it applied.
inline constexpr const char* kNoRecordsText = "the patch holds no records";

inline constexpr std::size_t kMaxErrors = 100;
inline constexpr std::size_t kMaxWarnings = 1000;

// The one rule by which every reader of a patch's text splits it into lines (the parser, the header reader): the
// number of bytes of the line end at text[at], 2 for CR LF or LF CR, 1 for a CR or LF alone, 0 when text[at] is no
// line end (or at is past the text's end).
std::size_t lineEndLength(std::string_view text, std::size_t at);

// Splits the next line off text by that rule and returns it without its line end; text keeps what follows.
std::string_view takeLine(std::string_view& text);

// Never throws on any text (std::bad_alloc aside). fileName is only stored in the result.
ParseResult parsePatch(std::string_view text, std::string_view fileName = {});

// "FILE:LINE:COLUMN: error: message" or "...: warning: message".
std::string formatDiagnostic(std::string_view fileName, const Diagnostic& diagnostic, DiagnosticKind kind);

// A parse's warnings as they are shown, without line ends: each by formatDiagnostic under the result's fileName,
// then "FILE: N more warnings" for those only counted.
std::vector<std::string> warningLines(const ParseResult& parsed);
// Its errors, each by formatDiagnostic under the result's fileName.
std::vector<std::string> errorLines(const ParseResult& parsed);

} // namespace dravik::vkp
