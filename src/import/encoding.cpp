#include "import/encoding.h"

#include <uchardet.h>

#include <QFile>
#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// How the detector is driven, and why the shortcuts below give exactly the guess of a detector
// fed every line:
//
// * While everything seen is plain 7-bit text, uchardet only watches for escape sequences
//   (ESC, "~{"); its probers start on the first buffer holding a high byte and see that buffer
//   and the ones after it, never the earlier ones. So plain lines after the first one need not
//   be fed: a fast scan finds the first line with a byte that could matter, and feeding starts
//   there. The first line is always fed, because the detector checks the first buffer for a
//   byte-order mark.
// * uchardet does not tell when it is sure, but its rule is known: a byte-order mark decides at
//   once, and valid UTF-8 decides once a few multi-byte characters have been seen (four were
//   enough when measured). From then on nothing changes its answer. We stop at a byte-order
//   mark, or after 64 valid multi-byte characters with no invalid byte fed.
// * Anything else (a single-byte code page, invalid UTF-8) is fed to the end of the file, as
//   the detector never becomes sure of it.

namespace tarvo {

namespace {

struct Detector {
    uchardet_t ud = uchardet_new();
    ~Detector() { uchardet_delete(ud); }
    Detector() = default;
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    bool fed = false;
    void feed(const char* p, std::size_t n) {
        if (n == 0) return;
        uchardet_handle_data(ud, p, n);
        fed = true;
    }
    std::optional<QString> guess() {
        uchardet_data_end(ud);
        const char* c = uchardet_get_charset(ud);
        if (!fed || c == nullptr || *c == '\0') return std::nullopt;
        return QString::fromLatin1(c);
    }
};

// Strict UTF-8 validation (no overlong forms, no surrogates, nothing past U+10FFFF), counting
// the multi-byte characters.
class Utf8Watch {
public:
    void feed(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n && valid_; ++i) {
            const unsigned char b = p[i];
            if (need_ == 0) {
                if (b < 0x80) continue;
                if (b >= 0xC2 && b <= 0xDF)
                    start(1, 0x80, 0xBF);
                else if (b == 0xE0)
                    start(2, 0xA0, 0xBF);
                else if (b == 0xED)
                    start(2, 0x80, 0x9F);
                else if (b >= 0xE1 && b <= 0xEF)
                    start(2, 0x80, 0xBF);
                else if (b == 0xF0)
                    start(3, 0x90, 0xBF);
                else if (b >= 0xF1 && b <= 0xF3)
                    start(3, 0x80, 0xBF);
                else if (b == 0xF4)
                    start(3, 0x80, 0x8F);
                else
                    valid_ = false;
                continue;
            }
            if (b < lo_ || b > hi_) {
                valid_ = false;
                continue;
            }
            lo_ = 0x80;
            hi_ = 0xBF;
            if (--need_ == 0) ++multibyte_;
        }
    }
    bool decided() const { return valid_ && need_ == 0 && multibyte_ >= 64; }
    // Everything fed is UTF-8 and holds at least one multi-byte character.
    bool utf8() const { return valid_ && need_ == 0 && multibyte_ > 0; }

private:
    void start(int need, unsigned char lo, unsigned char hi) {
        need_ = need;
        lo_ = lo;
        hi_ = hi;
    }
    bool valid_ = true;
    int need_ = 0;
    unsigned char lo_ = 0x80, hi_ = 0xBF;
    long multibyte_ = 0;
};

bool startsWithByteOrderMark(const unsigned char* p, std::size_t n) {
    auto has = [&](std::initializer_list<unsigned char> bom) {
        return n >= bom.size() && std::memcmp(p, bom.begin(), bom.size()) == 0;
    };
    return has({0xEF, 0xBB, 0xBF}) || has({0xFF, 0xFE}) || has({0xFE, 0xFF}) ||
           has({0x00, 0x00, 0xFE, 0xFF});
}

// A byte the detector may act on while the text is plain: a high byte, ESC and "~" (escape
// sequences), and NUL (UTF-16/32 without a mark).
inline bool special(unsigned char b) {
    return b >= 0x80 || b == 0x1B || b == '~' || b == 0;
}

// Scan for the first special byte, 16 bytes at a time; plain text passes at memory speed.
const unsigned char* findSpecial(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
    const __m128i esc = _mm_set1_epi8(0x1B);
    const __m128i tilde = _mm_set1_epi8('~');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_cmpeq_epi8(v, tilde)),
                         _mm_cmpeq_epi8(v, zero));
        // movemask also takes each byte's high bit, which marks the bytes >= 0x80.
        if (_mm_movemask_epi8(_mm_or_si128(hits, v)) != 0) break;
        p += 16;
    }
#endif
    while (p < end && !special(*p)) ++p;
    return p;
}

const unsigned char* lineEnd(const unsigned char* p, const unsigned char* end) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    return nl ? static_cast<const unsigned char*>(nl) + 1 : end;
}

const unsigned char* lastNewline(const unsigned char* p, const unsigned char* end) {
    while (end > p)
        if (*--end == '\n') return end;
    return nullptr;
}

// With only a few accented letters the detector may guess a single-byte code page for a text
// that is valid UTF-8 ("Jaén" read as "JaÄ©n"). Text in a code page is almost never valid UTF-8
// once it holds a high byte, so a file that is valid UTF-8 throughout is read as UTF-8.
std::optional<QString> settle(std::optional<QString> guess, const Utf8Watch& utf8) {
    if (utf8.utf8() && guess && guess->compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("UTF-8");
    return guess;
}

}  // namespace

std::optional<QString> es_archivo_csv(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return std::nullopt;
    Detector detector;
    Utf8Watch utf8;
    enum class Phase { First, Plain, Feeding } phase = Phase::First;
    std::vector<unsigned char> chunk(std::size_t{1} << 20);
    // The line being gathered; while the text is plain, the start of the current line, kept in
    // case the byte that matters is further on in it.
    std::string line;
    auto feed = [&] {
        detector.feed(line.data(), line.size());
        utf8.feed(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    };

    for (;;) {
        const qint64 n =
            file.read(reinterpret_cast<char*>(chunk.data()), static_cast<qint64>(chunk.size()));
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        const unsigned char* p = chunk.data();
        const unsigned char* const end = p + n;
        while (p < end) {
            if (phase == Phase::Plain) {
                const unsigned char* s = findSpecial(p, end);
                const unsigned char* nl = lastNewline(p, s);
                if (s == end) {
                    if (nl)
                        line.assign(nl + 1, end);
                    else
                        line.append(p, end);
                    p = end;
                    continue;
                }
                // Feeding starts at the beginning of the line that holds it.
                if (nl) {
                    line.clear();
                    p = nl + 1;
                }
                phase = Phase::Feeding;
            }
            const unsigned char* e = lineEnd(p, end);
            line.append(p, e);
            p = e;
            if (line.empty() || line.back() != '\n') continue;  // goes on in the next chunk
            feed();
            if (phase == Phase::First) {
                const auto* first = reinterpret_cast<const unsigned char*>(line.data());
                if (startsWithByteOrderMark(first, line.size())) return detector.guess();
                phase = findSpecial(first, first + line.size()) == first + line.size()
                            ? Phase::Plain
                            : Phase::Feeding;
            } else if (utf8.decided()) {
                return detector.guess();
            }
            line.clear();
        }
    }
    if (phase != Phase::Plain && !line.empty()) feed();
    return settle(detector.guess(), utf8);
}

std::optional<QString> detectEncodingFully(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    Detector detector;
    Utf8Watch utf8;
    bool first = true;
    bool byteOrderMark = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (first)
            byteOrderMark = startsWithByteOrderMark(
                reinterpret_cast<const unsigned char*>(line.constData()), std::size_t(line.size()));
        first = false;
        detector.feed(line.constData(), static_cast<std::size_t>(line.size()));
        utf8.feed(reinterpret_cast<const unsigned char*>(line.constData()), std::size_t(line.size()));
    }
    return byteOrderMark ? detector.guess() : settle(detector.guess(), utf8);
}

}  // namespace tarvo
