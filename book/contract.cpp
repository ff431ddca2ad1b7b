/*
 * Formats printf-style messages into strings of any length, by measuring first and writing second.
 */
#include "book/contract.h"

#include <cstdio>

std::string wordedWith(const char *format, va_list values)
{
    va_list again;
    // The measuring call uses up values, so the writing call needs its own copy.
    va_copy(again, values);
    const int length = vsnprintf(nullptr, 0, format, values);
    // A formatting error gives a negative length and so an empty string.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string worded(const char *format, ...)
{
    va_list values;
    va_start(values, format);
    std::string text = wordedWith(format, values);
    va_end(values);
    return text;
}

bool failWith(std::string *why, const char *format, ...)
{
    va_list values;
    va_start(values, format);
    *why = wordedWith(format, values);
    va_end(values);
    return false;
}
