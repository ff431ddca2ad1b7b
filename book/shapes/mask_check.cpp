#include "book/shapes/mask_check.h"
#include "book/contract.h"

#include <libdjvu/ddjvuapi.h>

#include <cstring>

struct Decoding {
    ddjvu_context_t *context;
    ddjvu_document_t *document;
    const std::string *page;
    std::string error; // the library's first message of an error
};

// The page is the only stream; any other the decoder asks for is closed as
// stopped, so that it fails the page instead of waiting for it.
static void answerNewStream(Decoding *decoding,
                            const ddjvu_message_newstream_s &asked)
{
    const bool page = asked.streamid == 0;
    if (page && !decoding->page->empty())
        ddjvu_stream_write(decoding->document, 0, decoding->page->data(),
                           decoding->page->size());
    ddjvu_stream_close(decoding->document, asked.streamid, !page);
}

static void handleMessages(Decoding *decoding)
{
    const ddjvu_message_t *message;
    while ((message = ddjvu_message_peek(decoding->context)) != nullptr) {
        if (message->m_any.tag == DDJVU_NEWSTREAM)
            answerNewStream(decoding, message->m_newstream);
        else if (message->m_any.tag == DDJVU_ERROR && decoding->error.empty() &&
                 message->m_error.message != nullptr)
            decoding->error = message->m_error.message;
        ddjvu_message_pop(decoding->context);
    }
}

// The page's decoding carried to its end, one message at a time: every
// message the library posts is answered before it is waited for again.
static bool decodePage(Decoding *decoding, ddjvu_page_t **page)
{
    while (!ddjvu_document_decoding_done(decoding->document)) {
        ddjvu_message_wait(decoding->context);
        handleMessages(decoding);
    }
    if (ddjvu_document_decoding_error(decoding->document))
        return false;
    *page = ddjvu_page_create_by_pageno(decoding->document, 0);
    if (*page == nullptr)
        return false;
    while (!ddjvu_page_decoding_done(*page)) {
        ddjvu_message_wait(decoding->context);
        handleMessages(decoding);
    }
    handleMessages(decoding);
    return !ddjvu_page_decoding_error(*page);
}

static bool renderMask(ddjvu_page_t *page, DecodedMask *mask)
{
    mask->width = ddjvu_page_get_width(page);
    mask->height = ddjvu_page_get_height(page);
    if (mask->width <= 0 || mask->height <= 0)
        return false;
    mask->rowBytes = (static_cast<size_t>(mask->width) + 7) / 8;
    mask->bits.assign(mask->rowBytes * static_cast<size_t>(mask->height), '\0');
    ddjvu_format_t *format =
        ddjvu_format_create(DDJVU_FORMAT_MSBTOLSB, 0, nullptr);
    ddjvu_format_set_row_order(format, 1);
    ddjvu_rect_t whole = {0, 0, static_cast<unsigned>(mask->width),
                          static_cast<unsigned>(mask->height)};
    // Nothing drawn means a page without ink: the buffer stays white.
    ddjvu_page_render(page, DDJVU_RENDER_MASKONLY, &whole, &whole, format,
                      static_cast<unsigned long>(mask->rowBytes),
                      &mask->bits[0]);
    ddjvu_format_release(format);
    return true;
}

bool decodeMask(const std::string &page, DecodedMask *mask, std::string *why)
{
    Decoding decoding = {ddjvu_context_create("twoply-book"), nullptr, &page,
                         std::string()};
    if (decoding.context == nullptr) {
        *why = decodingNotStarted;
        return false;
    }
    // Without an address the decoder takes its data from the stream alone.
    decoding.document = ddjvu_document_create(decoding.context, nullptr, 0);
    ddjvu_page_t *decoded = nullptr;
    bool done = decoding.document != nullptr && decodePage(&decoding, &decoded);
    if (done && !renderMask(decoded, mask))
        done = false;
    if (!done)
        *why = decoding.error.empty() ? pageNotDecodable : decoding.error;
    if (decoded != nullptr)
        ddjvu_page_release(decoded);
    if (decoding.document != nullptr)
        ddjvu_document_release(decoding.document);
    ddjvu_context_release(decoding.context);
    return done;
}

// The bits of a row's last byte that are pixels of the row.
static unsigned char lastByteMask(int width)
{
    const int used = width % 8;
    return used == 0 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - used));
}

uint64_t inkPixels(const DecodedMask &mask)
{
    uint64_t ink = 0;
    const unsigned char last = lastByteMask(mask.width);
    for (int y = 0; y < mask.height; ++y) {
        const auto *row = reinterpret_cast<const unsigned char *>(
            mask.bits.data() + static_cast<size_t>(y) * mask.rowBytes);
        for (size_t x = 0; x < mask.rowBytes; ++x)
            ink += static_cast<uint64_t>(__builtin_popcount(
                x + 1 == mask.rowBytes ? row[x] & last : row[x]));
    }
    return ink;
}

uint64_t changedPixels(const DecodedMask &a, const DecodedMask &b)
{
    uint64_t changed = 0;
    const unsigned char last = lastByteMask(a.width);
    for (int y = 0; y < a.height; ++y) {
        const size_t start = static_cast<size_t>(y) * a.rowBytes;
        for (size_t x = 0; x < a.rowBytes; ++x) {
            const unsigned char differ = static_cast<unsigned char>(
                a.bits[start + x] ^ b.bits[start + x]);
            changed += static_cast<uint64_t>(__builtin_popcount(
                x + 1 == a.rowBytes ? differ & last : differ));
        }
    }
    return changed;
}
