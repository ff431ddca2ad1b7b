/*
 * Parses a separated file from front to back with one Reader, whose position is the only parsing
 * state. The foreground comes first, as bitonal rows or as a palette with run words, and a PPM
 * background follows if bytes remain. Each step returns false on bad input after noting the reason
 * through fail, and decodeSeparated then hands back what was filled in so far with ok still false.
 * Every run is checked against the space left in its row before its pixels are stored.
 */
#include "support/sep_decoder.h"

namespace
{

// Holds a reference to the bytes, so the string must outlive the reader. Both reads give -1 at the
// end; the cast to unsigned char keeps bytes from 0x80 up from looking negative and being taken
// for that end.
struct Reader {
    const std::string &bytes;
    size_t at = 0;

    bool atEnd() const
    {
        return at >= bytes.size();
    }
    int peek() const
    {
        return atEnd() ? -1 : static_cast<unsigned char>(bytes[at]);
    }
    int next()
    {
        return atEnd() ? -1 : static_cast<unsigned char>(bytes[at++]);
    }
};

bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A decimal number after blanks and "#" comment lines, as the Netpbm-like
// headers of the format allow.
bool readNumber(Reader &in, unsigned long long *value)
{
    for (;;) {
        while (isSpace(in.peek()))
            in.next();
        if (in.peek() != '#')
            break;
        // A comment that runs to the end of the bytes ends the loop too; the digit test below then
        // refuses the number.
        while (!in.atEnd() && in.next() != '\n') {
        }
    }
    if (in.peek() < '0' || in.peek() > '9')
        return false;
    *value = 0;
    while (in.peek() >= '0' && in.peek() <= '9') {
        *value = *value * 10 + static_cast<unsigned>(in.next() - '0');
        // Tested after every digit, so the value is below 2^32 before each multiplication by 10
        // and cannot wrap in 64 bits. 4294967295 passes; 4294967296 is refused at its last digit.
        if (*value > 0xFFFFFFFFull)
            return false;
    }
    // Exactly one character follows the last number of a header.
    return in.next() >= 0;
}

// A decimal number of the foreground headers, which the tool writes itself:
// digits only, then exactly the one separator the form prescribes ("\n" and
// " " in the bitonal form, "\r" and " " in the palette form).
bool readHeaderNumber(Reader &in, char separator, unsigned long long *value)
{
    if (in.peek() < '0' || in.peek() > '9')
        return false;
    *value = 0;
    while (in.peek() >= '0' && in.peek() <= '9') {
        *value = *value * 10 + static_cast<unsigned>(in.next() - '0');
        if (*value > 0xFFFFFFFFull)
            return false;
    }
    return in.next() == static_cast<unsigned char>(separator);
}

// Always returns false, so that a caller can record the reason and give up in one statement.
bool fail(DecodedSeparated *file, const std::string &why)
{
    file->ok = false;
    file->error = why;
    return false;
}

// A first byte below 0xC0 is the length itself, 0 to 191. Otherwise its low six bits are the high
// part and the next byte is the low part, up to 16383: 0xC1 0x2C gives 1 * 256 + 44 = 300.
bool readBitonalRun(Reader &in, unsigned *length)
{
    const int first = in.next();
    if (first < 0)
        return false;
    if (first < 0xC0) {
        *length = static_cast<unsigned>(first);
        return true;
    }
    const int second = in.next();
    if (second < 0)
        return false;
    *length = static_cast<unsigned>((first - 0xC0) << 8 | second);
    return true;
}

bool readBitonalRows(Reader &in, DecodedSeparated *file)
{
    file->black.assign(static_cast<size_t>(file->width) * file->height, 0);
    for (unsigned y = 0; y < file->height; ++y) {
        // Colours alternate from white, so nothing in the file names them. A run of 0 only flips
        // the colour, which lets a long run come in pieces: 20000 black pixels can be 16383 black,
        // 0 white and 3617 black.
        uint8_t color = 0;
        unsigned filled = 0;
        bool first = true;
        // At least one run is read even for a row of width 0, which matches an encoder that closes
        // every row with a run.
        while (first || filled < file->width) {
            first = false;
            unsigned length;
            if (!readBitonalRun(in, &length))
                return fail(file, "bitonal rows end early at row " +
                                      std::to_string(y));
            ++file->runCount;
            // filled never exceeds the width, so the subtraction cannot wrap, whereas filled +
            // length is never formed before it is known to fit.
            if (length > file->width - filled)
                return fail(file, "bitonal run crosses the end of row " +
                                      std::to_string(y));
            for (unsigned i = 0; i < length; ++i)
                file->black[static_cast<size_t>(y) * file->width + filled + i] =
                    color;
            filled += length;
            color ^= 1;
        }
    }
    return true;
}

bool readPaletteRows(Reader &in, DecodedSeparated *file)
{
    file->indices.assign(static_cast<size_t>(file->width) * file->height,
                         decodedTransparent);
    // Unlike the bitonal form, a row of width 0 holds no run words at all.
    for (unsigned y = 0; y < file->height; ++y) {
        unsigned filled = 0;
        while (filled < file->width) {
            uint32_t word = 0;
            for (int i = 0; i < 4; ++i) {
                const int byte = in.next();
                if (byte < 0)
                    return fail(file, "palette runs end early at row " +
                                          std::to_string(y));
                // Run words are stored with the highest byte first, whatever the byte order of the
                // machine.
                word = word << 8 | static_cast<uint32_t>(byte);
            }
            ++file->runCount;
            // The upper 12 bits are the index and the lower 20 the length: bytes 00 20 00 05 give
            // index 2 and length 5.
            const uint16_t index = static_cast<uint16_t>(word >> 20);
            const unsigned length = word & 0xFFFFF;
            // Colours do not alternate here, so an empty run would carry no meaning and is an
            // error.
            if (length == 0)
                return fail(file,
                            "empty palette run in row " + std::to_string(y));
            // The transparent index lies above any palette this decoder accepts, so it must be let
            // through before the range test.
            if (index != decodedTransparent && index >= file->palette.size())
                return fail(file, "run index " + std::to_string(index) +
                                      " outside the palette");
            if (length > file->width - filled)
                return fail(file, "palette run crosses the end of row " +
                                      std::to_string(y));
            for (unsigned i = 0; i < length; ++i)
                file->indices[static_cast<size_t>(y) * file->width + filled +
                              i] = index;
            filled += length;
        }
    }
    return true;
}

bool readForeground(Reader &in, DecodedSeparated *file)
{
    const int r = in.next(), kind = in.next();
    if (r != 'R' || (kind != '4' && kind != '6'))
        return fail(file, "no R4 or R6 magic");
    file->bitonal = kind == '4';
    // The form decides which line end its header uses, so the magic has to be read before any
    // number.
    const char lineEnd = file->bitonal ? '\n' : '\r';
    unsigned long long width, height;
    if (in.next() != static_cast<unsigned char>(lineEnd) ||
        !readHeaderNumber(in, ' ', &width) ||
        !readHeaderNumber(in, lineEnd, &height))
        return fail(file, "bad foreground size");
    file->width = static_cast<unsigned>(width);
    file->height = static_cast<unsigned>(height);
    // Both factors are below 2^32, so the 64-bit product is exact. The bound is tested before the
    // row readers allocate one element per pixel.
    if (width * height > (1ull << 31))
        return fail(file, "foreground too large for the test decoder");
    if (file->bitonal)
        return readBitonalRows(in, file);
    unsigned long long colors;
    // The palette never holds more than 4079 entries.
    if (!readHeaderNumber(in, '\r', &colors) || colors > 4079)
        return fail(file, "bad palette size");
    for (unsigned long long i = 0; i < colors; ++i) {
        std::array<uint8_t, 3> entry;
        for (uint8_t &sample : entry) {
            const int byte = in.next();
            if (byte < 0)
                return fail(file, "palette ends early");
            sample = static_cast<uint8_t>(byte);
        }
        file->palette.push_back(entry);
    }
    return readPaletteRows(in, file);
}

bool readBackground(Reader &in, DecodedSeparated *file)
{
    if (in.next() != 'P' || in.next() != '6')
        return fail(file, "background is not a binary PPM");
    // Sizes and the maximum may be parted by blanks and comments here, unlike in the foreground
    // header. A maximum of 255 means one byte a sample, which the size below relies on.
    unsigned long long width, height, maxValue;
    if (!readNumber(in, &width) || !readNumber(in, &height) ||
        !readNumber(in, &maxValue) || maxValue != 255)
        return fail(file, "bad PPM header");
    if (width * height > (1ull << 40))
        return fail(file, "PPM too large for the test decoder");
    const unsigned long long size = width * height * 3;
    // Compared with the bytes that remain before anything is copied, so a header that promises too
    // much costs no memory. The bound of 2^40 pixels keeps the multiplication by 3 from
    // overflowing.
    if (size > in.bytes.size() - in.at)
        return fail(file, "PPM pixels end early");
    file->hasBackground = true;
    file->backgroundWidth = static_cast<unsigned>(width);
    file->backgroundHeight = static_cast<unsigned>(height);
    file->backgroundRgb.assign(in.bytes.begin() + static_cast<long>(in.at),
                               in.bytes.begin() +
                                   static_cast<long>(in.at + size));
    in.at += size;
    return true;
}

} // namespace

DecodedSeparated decodeSeparated(const std::string &bytes)
{
    DecodedSeparated file;
    Reader in{bytes};
    if (!readForeground(in, &file))
        return file;
    // The reader stands just behind the last run here, so its position is the size of the section.
    file.foregroundBytes = in.at;
    // A file that ends after the foreground is valid and keeps hasBackground false.
    if (!in.atEnd() && !readBackground(in, &file))
        return file;
    file.trailingBytes = bytes.size() - in.at;
    file.ok = true;
    return file;
}

// x and y must lie within the foreground, and the file must be in palette form: indices is empty
// in the bitonal form.
bool isPainted(const DecodedSeparated &file, unsigned x, unsigned y)
{
    return file.indices[static_cast<size_t>(y) * file.width + x] !=
           decodedTransparent;
}

// Ask isPainted first: the transparent index has no palette entry, and the lookup is not checked.
std::array<uint8_t, 3> paintedColor(const DecodedSeparated &file, unsigned x,
                                    unsigned y)
{
    return file.palette[file.indices[static_cast<size_t>(y) * file.width + x]];
}
