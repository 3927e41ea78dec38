#pragma once

// The saved state's first line of defence: one linear pass over the raw document text that
// decides whether it may go to the framework's XML parser at all. The parser recurses per
// level, keeps every attribute and child it is given, and reads UTF-8 without bounds, so a
// hostile or damaged document must be stopped before it: too large, too deep, too many
// attributes or children, too many entities, cut UTF-8, or not a complete document.
// The limits are far beyond any state this plug-in writes (under 9 KB with a full face text).

#include <cstddef>

namespace lw
{

struct StateLimits
{
    std::size_t maxBytes = 256 * 1024;         ///< the whole document
    int maxDepth = 8;                          ///< elements inside elements; ours has 2 levels
    int maxElements = 1024;                    ///< in the whole document
    int maxChildren = 512;                     ///< of one element
    int maxAttributes = 64;                    ///< of one element
    int maxAttributesInAll = 4096;             ///< in the whole document
    std::size_t maxAttributeBytes = 64 * 1024; ///< one attribute's value as written (8000 escaped characters fit)
    int maxEntities = 16384;                   ///< character references in the whole document
};

/** How many bytes of text the framework may read as the document: the text up to its first
    zero byte, or all of it. */
std::size_t documentLength (const char* text, std::size_t size) noexcept;

/** True only for text that is UTF-8 (as isValidUtf8) and one complete, well-formed XML document (an
    optional declaration, comments and processing instructions around exactly one root
    element whose every tag is closed) within limits. A document type declaration is never
    accepted: no state has one, and it would bring the parser's entity expansion in. */
bool isAcceptableStateDocument (const char* text, std::size_t size, const StateLimits& limits = {}) noexcept;

/** True when bytes [0, size) are UTF-8 whose every sequence is whole: no cut, stray or
    overlong sequence and nothing above U+10FFFF. (The framework's reader steps over a
    sequence by its lead byte alone, so a cut one would carry it past the end.) Encoded
    surrogates are let through, since the framework writes them for a lone one in a text. */
bool isValidUtf8 (const char* text, std::size_t size) noexcept;

} // namespace lw
