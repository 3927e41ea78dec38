/*
 * Decides whether raw bytes may be read as an XML state document, without building a tree or
 * copying any text. isAcceptableStateDocument checks the size first, then isValidUtf8 checks the
 * encoding, and only then does a Scanner walk the markup. The scanner moves one position forward
 * through a view of the caller's bytes, and its helpers share that position and the running totals
 * for elements, attributes and entities. The first broken rule or exceeded limit returns false
 * through every caller, so a scanner serves for one run.
 */
#include "LwStateGuard.h"

#include <cstring>
#include <string_view>

namespace lw
{

std::size_t documentLength (const char* text, std::size_t size) noexcept
{
    // Null counts as empty whatever size says, and memchr is never handed a null pointer.
    if (text == nullptr)
        return 0;
    // The zero byte itself is not counted: the four bytes "ab\0c" give 2.
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, size));
    return zero == nullptr ? size : static_cast<std::size_t> (zero - text);
}

bool isValidUtf8 (const char* text, std::size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    std::size_t i = 0;

    while (i < size)
    {
        const unsigned c = p[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        unsigned lowest = 0, value = 0;
        // The lead byte's high bits give the number of continuation bytes, and its low bits start
        // the value. lowest is the smallest value that needs this length, so an overlong form is
        // caught once decoded: C0 80 yields 0, which is below 0x80.
        if ((c & 0xe0) == 0xc0)      { extra = 1; lowest = 0x80;    value = c & 0x1f; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; lowest = 0x800;   value = c & 0x0f; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; lowest = 0x10000; value = c & 0x07; }
        else
            return false;   // a stray continuation byte, or a lead byte no encoder writes

        // i is below size here, so the subtraction cannot wrap. With size 4 and a three-byte lead
        // at i = 2, 2 <= 2 rejects it before p[4] would be read.
        if (size - i <= extra)
            return false;   // cut inside the sequence

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned next = p[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 2 to 130 to 8364 (0x20AC),
            // which is above the 0x800 its length requires.
            value = (value << 6) | (next & 0x3f);
        }

        // Surrogates pass: a face text may hold a lone one (script strings can), the
        // framework writes it as three bytes like any other character, and its own state
        // must read back.
        if (value < lowest || value > 0x10ffff)
            return false;

        i += extra + 1;
    }

    return true;
}

namespace
{
    // A pass over the document that knows only as much XML as the framework's writer uses,
    // plus comments, processing instructions and CDATA sections, which are skipped whole.
    class Scanner
    {
    public:
        // Neither the text nor the limits are copied, so both must outlive the scanner.
        Scanner (std::string_view t, const StateLimits& l) : text (t), limits (l) {}

        bool run()
        {
            if (! skipMisc())
                return false;
            // Leading comments and processing instructions are gone by now, so "<!" can only open
            // something unsupported, such as a document type, and "</" would close an element that
            // was never opened.
            if (! startsWith ("<") || startsWith ("</") || startsWith ("<!"))
                return false;
            if (! element())
                return false;
            if (! skipMisc())
                return false;
            // Anything left after the root fails: in "<a/><b/>" the scan stops at 4 of 8 bytes.
            return pos == text.size();
        }

    private:
        bool atEnd() const                       { return pos >= text.size(); }
        // pos never exceeds text.size(), which substr requires. Near the end substr returns a
        // shorter view, so the comparison is simply false and needs no bounds check from the
        // caller.
        bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }

        static bool isSpace (char c)     { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
        static bool isNameChar (char c)
        {
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and fail the test, and names with non-ASCII letters would be refused.
            return ! isSpace (c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\''
                && c != '&' && c != '?' && c != '!' && static_cast<unsigned char> (c) >= 0x20;
        }

        void skipSpace()
        {
            while (! atEnd() && isSpace (text[pos]))
                ++pos;
        }

        // Moves past the next occurrence of end; false if there is none.
        bool skipPast (std::string_view end)
        {
            const auto found = text.find (end, pos);
            if (found == std::string_view::npos)
                return false;
            pos = found + end.size();
            return true;
        }

        // Whitespace, comments and processing instructions (the declaration among them).
        bool skipMisc()
        {
            for (;;)
            {
                skipSpace();
                if (startsWith ("<?"))
                {
                    if (! skipPast ("?>"))
                        return false;
                }
                else if (startsWith ("<!--"))
                {
                    if (! skipPast ("-->"))
                        return false;
                }
                else
                    return true;
            }
        }

        // May return an empty view without moving pos; callers that need a name have to test for
        // it.
        std::string_view name()
        {
            const auto start = pos;
            while (! atEnd() && isNameChar (text[pos]))
                ++pos;
            return text.substr (start, pos - start);
        }

        // "&name;" or "&#digits;" / "&#xhex;", at pos.
        bool entity()
        {
            // Counted before it is parsed, and over attribute values and character data together.
            if (++entities > limits.maxEntities)
                return false;
            ++pos;   // '&'
            const auto start = pos;
            // The distance check ends the run after at most 11 characters, so a bare '&' in long
            // text fails quickly. Only the shape is checked; whether the name or number means
            // anything is not.
            while (! atEnd() && pos - start <= 10
                   && ((text[pos] >= 'a' && text[pos] <= 'z') || (text[pos] >= 'A' && text[pos] <= 'Z')
                       || (text[pos] >= '0' && text[pos] <= '9') || text[pos] == '#'))
                ++pos;
            if (pos == start || atEnd() || text[pos] != ';')
                return false;
            ++pos;
            return true;
        }

        // Character data up to the next '<'.
        bool characterData()
        {
            // Running out of text also returns true, so the caller has to check atEnd itself.
            while (! atEnd() && text[pos] != '<')
            {
                const auto c = static_cast<unsigned char> (text[pos]);
                if (c == '&')
                {
                    if (! entity())
                        return false;
                }
                else if (c < 0x20 && ! isSpace (static_cast<char> (c)))
                    return false;
                else
                    ++pos;
            }
            return true;
        }

        bool attributeValue()
        {
            if (atEnd() || (text[pos] != '"' && text[pos] != '\''))
                return false;
            // The opening quote decides which one closes the value; the other kind is ordinary
            // text inside it.
            const char quote = text[pos++];
            const auto start = pos;

            while (! atEnd() && text[pos] != quote)
            {
                const auto c = static_cast<unsigned char> (text[pos]);
                if (c == '<' || (c < 0x20 && ! isSpace (static_cast<char> (c))))
                    return false;
                if (c == '&')
                {
                    if (! entity())
                        return false;
                }
                else
                    ++pos;
            }

            // The length is measured as written, without the quotes: "&amp;" counts as five bytes,
            // not one.
            if (atEnd() || pos - start > limits.maxAttributeBytes)
                return false;
            ++pos;   // closing quote
            return true;
        }

        // One element and everything inside it; pos is at its '<'. Nesting is followed with an
        // explicit stack of open tag names, never by recursion.
        bool element()
        {
            struct Open { std::string_view tag; int children; };
            // Room for 64 open tags, which is why isAcceptableStateDocument refuses a maxDepth
            // above that.
            Open stack[64];
            int depth = 0;

            for (;;)
            {
                // pos is at the '<' of a start tag.
                ++pos;
                const auto tag = name();
                // The depth test also applies to self-closing elements, though they are never
                // pushed. It keeps the later push inside the stack.
                if (tag.empty() || ++elements > limits.maxElements || depth >= limits.maxDepth)
                    return false;
                // The new tag is not on the stack yet, so the top entry is its parent. The root
                // has none and is not counted as a child.
                if (depth > 0 && ++stack[depth - 1].children > limits.maxChildren)
                    return false;

                int attributes = 0;
                bool selfClosing = false;
                for (;;)
                {
                    // Remembered before the space is skipped, because an attribute must be set
                    // apart from what precedes it: a="1"b="2" is refused, while "<a>" and "<a/>"
                    // need no space.
                    const bool spaced = ! atEnd() && isSpace (text[pos]);
                    skipSpace();
                    if (atEnd())
                        return false;
                    if (startsWith ("/>")) { pos += 2; selfClosing = true; break; }
                    if (text[pos] == '>')  { ++pos; break; }
                    if (! spaced)
                        return false;

                    if (name().empty())
                        return false;
                    if (++attributes > limits.maxAttributes || ++attributesInAll > limits.maxAttributesInAll)
                        return false;
                    skipSpace();
                    if (atEnd() || text[pos] != '=')
                        return false;
                    ++pos;
                    skipSpace();
                    if (! attributeValue())
                        return false;
                }

                // In "<a><b/></a>", a is pushed and depth becomes 1, b only raises a's child
                // count, and "</a>" brings depth back to 0.
                if (! selfClosing)
                    stack[depth++] = { tag, 0 };

                // Content until the next start tag, or closing tags until none is open.
                for (;;)
                {
                    // Tested before any content is read, so a self-closing root ends here at once
                    // and text after the root is left for run to judge.
                    if (depth == 0)
                        return true;
                    // Text that ends while an element is still open is an incomplete document.
                    if (! characterData() || atEnd())
                        return false;

                    if (startsWith ("</"))
                    {
                        pos += 2;
                        // Tags must close in reverse order of opening: "<a><b></a>" fails because
                        // b is on top.
                        if (name() != stack[depth - 1].tag)
                            return false;
                        skipSpace();
                        if (atEnd() || text[pos] != '>')
                            return false;
                        ++pos;
                        --depth;
                    }
                    else if (startsWith ("<!--"))
                    {
                        if (! skipPast ("-->"))
                            return false;
                    }
                    else if (startsWith ("<![CDATA["))
                    {
                        if (! skipPast ("]]>"))
                            return false;
                    }
                    else if (startsWith ("<?"))
                    {
                        if (! skipPast ("?>"))
                            return false;
                    }
                    else if (startsWith ("<!"))
                        return false;
                    else
                        break;   // a child's start tag
                }
            }
        }

        std::string_view text;
        const StateLimits& limits;
        std::size_t pos = 0;
        int elements = 0, attributesInAll = 0, entities = 0;
    };
}

bool isAcceptableStateDocument (const char* text, std::size_t size, const StateLimits& limits) noexcept
{
    // The size limit comes before the passes over the text, so an oversized document costs nothing
    // to refuse.
    if (text == nullptr || size == 0 || size > limits.maxBytes || limits.maxDepth > 64)
        return false;
    if (! isValidUtf8 (text, size))
        return false;
    // The scan finishes within this expression, so the references the scanner holds stay valid
    // throughout.
    return Scanner ({ text, size }, limits).run();
}

} // namespace lw
