/*
 * Turns spoken sound into text in three stages: a recorder cuts out one utterance, encodeFlac
 * packs it, and recognize posts it and reads the transcription. Both recorders convert their sound
 * to mono 16-bit samples and feed an UtteranceDetector until it is done or the sound or time runs
 * out; finish() then takes what was kept. Recorders report a failure in Recording::error and
 * encodeFlac throws. recognize does not look at the recording's error or at whether it is empty,
 * so that is left to its caller.
 */
#include "assistant/speech.h"

#include <FLAC/stream_encoder.h>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tarvo::assistant {

// ---------------------------------------------------------------------------------------------
// End of the utterance

UtteranceDetector::UtteranceDetector(int sampleRate, const UtteranceOptions& options)
    : rate_(sampleRate > 0 ? sampleRate : 16000),
      options_(options),
      frameSize_(static_cast<std::size_t>(std::max(1, rate_ * 30 / 1000)))
{
}

// Sound may come in blocks of any size; it is measured in whole 30 ms frames and the rest waits in
// pending_. At 16000 Hz a frame is 480 samples, so two blocks of 320 give one frame and leave 160
// waiting.
bool UtteranceDetector::feed(const int16_t* data, std::size_t count)
{
    if (done_)
        return true;
    pending_.insert(pending_.end(), data, data + count);
    std::size_t at = 0;
    while (!done_ && pending_.size() - at >= frameSize_) {
        frame(pending_.data() + at, frameSize_);
        at += frameSize_;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return done_;
}

// Before the first loud frame, sound goes only to the short lead-in and the waiting time counts;
// afterwards frames are kept, loud or quiet, until the pause or the length limit is reached.
void UtteranceDetector::frame(const int16_t* data, std::size_t count)
{
    // Summed as double because a full-scale square is 2^30, and two of them already overflow an
    // int.
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(data[i]) * data[i];
    const bool loud = std::sqrt(sum / static_cast<double>(count)) >= options_.threshold;
    const auto ms = [this](std::size_t samples) {
        return static_cast<long long>(samples) * 1000 / rate_;
    };
    seen_ += count;
    if (!started_) {
        if (loud) {
            started_ = true;
            kept_ = leadIn_;
            kept_.insert(kept_.end(), data, data + count);
            return;
        }
        // A little sound before the first loud frame keeps the first syllable whole.
        leadIn_.insert(leadIn_.end(), data, data + count);
        // 300 ms is 4800 samples at 16000 Hz; beyond that the oldest samples are dropped.
        const std::size_t lead = static_cast<std::size_t>(rate_) * 300 / 1000;
        if (leadIn_.size() > lead)
            leadIn_.erase(leadIn_.begin(),
                          leadIn_.begin() + static_cast<std::ptrdiff_t>(leadIn_.size() - lead));
        if (ms(seen_) >= options_.waitMs)
            done_ = true;
        return;
    }
    kept_.insert(kept_.end(), data, data + count);
    // One loud frame resets the pause, so only unbroken quiet ends the utterance. With 30 ms
    // frames and the default 800 ms, that takes 27 quiet frames: 26 make 780 ms, 27 make 810.
    quiet_ = loud ? 0 : quiet_ + count;
    if (ms(quiet_) >= options_.pauseMs || ms(kept_.size()) >= options_.maxMs)
        done_ = true;
}

// ---------------------------------------------------------------------------------------------
// Sources

namespace {

quint32 le32(const char* p)
{
    quint32 v = 0;
    std::memcpy(&v, p, 4);
    return v;  // the machines are little-endian, as WAV is
}
quint16 le16(const char* p)
{
    quint16 v = 0;
    std::memcpy(&v, p, 2);
    return v;
}

// Also serves a detector that never reached done, as when a file ends in mid-speech: what was kept
// so far is the utterance, without a last part shorter than a frame.
Recording finish(const UtteranceDetector& detector, int rate)
{
    Recording r;
    r.sampleRate = rate;
    // Nothing said: an empty recording, which the caller treats as speech not understood.
    if (detector.heardSpeech())
        r.samples = detector.utterance();
    return r;
}

// Mono 16-bit samples out of `bytes` in `format`, channels averaged.
std::vector<int16_t> toMono16(const QByteArray& bytes, const QAudioFormat& format)
{
    const int channels = std::max(1, format.channelCount());
    const int width = format.bytesPerSample();
    std::vector<int16_t> out;
    // An unknown sample format has width 0, which would divide by zero below.
    if (width <= 0)
        return out;
    const qsizetype frames = bytes.size() / (width * channels);
    out.reserve(static_cast<std::size_t>(frames));
    const char* p = bytes.constData();
    for (qsizetype f = 0; f < frames; ++f) {
        double sum = 0;
        for (int c = 0; c < channels; ++c, p += width) {
            // Each format is brought to the 16-bit range: unsigned 8-bit 255 gives 127 * 256 =
            // 32512, 32-bit values are divided by 65536, and float 1.0 gives 32767.
            switch (format.sampleFormat()) {
            case QAudioFormat::UInt8: sum += (static_cast<unsigned char>(*p) - 128) * 256.0; break;
            case QAudioFormat::Int16: { int16_t v; std::memcpy(&v, p, 2); sum += v; break; }
            case QAudioFormat::Int32: { int32_t v; std::memcpy(&v, p, 4); sum += v / 65536.0; break; }
            case QAudioFormat::Float: { float v; std::memcpy(&v, p, 4); sum += v * 32767.0; break; }
            default: break;
            }
        }
        // Clamped before the cast, because float input may exceed 1.0 and converting an
        // out-of-range double to int16_t is undefined. Stereo samples 1000 and 3000 give 2000.
        out.push_back(static_cast<int16_t>(std::clamp(sum / channels, -32768.0, 32767.0)));
    }
    return out;
}

}  // namespace

Recording recordFromWav(const QString& path, const UtteranceOptions& options)
{
    Recording r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("the sound file %1 could not be read: %2").arg(path, file.errorString());
        return r;
    }
    const QByteArray all = file.readAll();
    if (all.size() < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE") {
        r.error = QStringLiteral("%1 is not a WAV file").arg(path);
        return r;
    }
    int channels = 0, bits = 0, rate = 0, kind = 0;
    QByteArray data;
    // Goes chunk by chunk: a four-letter id, a 32-bit length, then the body. The condition keeps
    // the eight header bytes inside the file, which le32 relies on.
    for (qsizetype at = 12; at + 8 <= all.size();) {
        const QByteArray id = all.mid(at, 4);
        const qsizetype size = le32(all.constData() + at + 4);
        const qsizetype body = at + 8;
        // A chunk longer than the file ends the search, except sound data, which is cut to the
        // bytes present so that a truncated file can still be used.
        if (body + size > all.size() && id != "data")
            break;
        if (id == "fmt " && size >= 16) {
            kind = le16(all.constData() + body);
            channels = le16(all.constData() + body + 2);
            rate = static_cast<int>(le32(all.constData() + body + 4));
            bits = le16(all.constData() + body + 14);
        } else if (id == "data") {
            data = all.mid(body, std::min(size, all.size() - body));
        }
        // Chunk bodies are padded to an even length: a size of 5 takes 6 bytes.
        at = body + size + (size & 1);
    }
    // 1 is plain PCM and 0xFFFE the extensible form of the header. A file without a format chunk
    // leaves these values at 0 and is turned away here too.
    if ((kind != 1 && kind != 0xFFFE) || bits != 16 || channels < 1 || rate <= 0 || data.isEmpty()) {
        r.error = QStringLiteral("%1 holds no 16-bit PCM sound").arg(path);
        return r;
    }
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    const std::vector<int16_t> mono = toMono16(data, format);
    UtteranceDetector detector(rate, options);
    const std::size_t chunk = static_cast<std::size_t>(rate) / 50;  // 20 ms, as a device delivers
    for (std::size_t at = 0; at < mono.size() && !detector.done(); at += chunk)
        detector.feed(mono.data() + at, std::min(chunk, mono.size() - at));
    return finish(detector, rate);
}

Recording recordFromMicrophone(const UtteranceOptions& options)
{
    Recording r;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        r.error = QStringLiteral("No microphone: the system has no default sound input.");
        return r;
    }
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // The device's own format will do as well: toMono16 mixes and converts it, and the detector
    // gets the actual rate, so its times still hold.
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    QAudioSource source(device, format);
    QIODevice* io = source.start();
    if (io == nullptr || source.error() != QAudio::NoError) {
        r.error = QStringLiteral("The microphone \"%1\" could not be opened (error %2).")
                      .arg(device.description())
                      .arg(static_cast<int>(source.error()));
        return r;
    }
    UtteranceDetector detector(format.sampleRate(), options);
    QElapsedTimer clock;
    clock.start();
    // Longest possible wait: nothing said, or the longest utterance, and some slack.
    const qint64 limit = static_cast<qint64>(options.waitMs) + options.maxMs + 2000;
    while (!detector.done()) {
        // Runs events for 20 ms per round so that the window and the audio source stay alive; user
        // input is held back so that no click or key starts another action in the middle of a
        // recording.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        const std::vector<int16_t> got = toMono16(io->readAll(), format);
        if (!got.empty())
            detector.feed(got.data(), got.size());
        if (source.error() != QAudio::NoError) {
            source.stop();
            r.error = QStringLiteral("The microphone \"%1\" stopped (error %2).")
                          .arg(device.description())
                          .arg(static_cast<int>(source.error()));
            return r;
        }
        // The detector counts samples, not time, so a device that delivers none would never finish
        // it. With the default options the limit is 42000 ms.
        if (clock.elapsed() > limit)
            break;
    }
    source.stop();
    return finish(detector, format.sampleRate());
}

// ---------------------------------------------------------------------------------------------
// FLAC

namespace {

// An in-memory file for the encoder: `at` is the write position, kept apart from the size because
// the encoder goes back to the header.
struct FlacBuffer {
    QByteArray bytes;
    qsizetype at = 0;
};

// Overwrites what lies at the position and grows the buffer only past its end: with 100 bytes and
// `at` 8, writing 34 bytes leaves 100 bytes and `at` 42.
FLAC__StreamEncoderWriteStatus writeFlac(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                         size_t bytes, uint32_t, uint32_t, void* data)
{
    auto* out = static_cast<FlacBuffer*>(data);
    const qsizetype n = static_cast<qsizetype>(bytes);
    if (out->at + n > out->bytes.size())
        out->bytes.resize(out->at + n);
    std::memcpy(out->bytes.data() + out->at, buffer, bytes);
    out->at += n;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Seeking lets the encoder write the stream's length and checksum into its header at the end.
FLAC__StreamEncoderSeekStatus seekFlac(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data)
{
    auto* out = static_cast<FlacBuffer*>(data);
    if (offset > static_cast<FLAC__uint64>(out->bytes.size()))
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    out->at = static_cast<qsizetype>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tellFlac(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data)
{
    *offset = static_cast<FLAC__uint64>(static_cast<FlacBuffer*>(data)->at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

QByteArray encodeFlac(const std::vector<int16_t>& samples, int sampleRate)
{
    std::unique_ptr<FLAC__StreamEncoder, void (*)(FLAC__StreamEncoder*)> encoder(
        FLAC__stream_encoder_new(), FLAC__stream_encoder_delete);
    if (!encoder)
        throw std::runtime_error("the FLAC encoder could not start");
    FLAC__StreamEncoder* e = encoder.get();
    // Settings must come before init_stream; libFLAC refuses them on a running encoder.
    FLAC__stream_encoder_set_channels(e, 1);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, static_cast<uint32_t>(sampleRate));
    FLAC__stream_encoder_set_compression_level(e, 5);
    FLAC__stream_encoder_set_total_samples_estimate(e, samples.size());
    FlacBuffer out;
    if (FLAC__stream_encoder_init_stream(e, writeFlac, seekFlac, tellFlac, nullptr, &out) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("the FLAC encoder refused the sound's format");
    std::vector<FLAC__int32> block;
    const std::size_t step = 4096;
    for (std::size_t at = 0; at < samples.size(); at += step) {
        const std::size_t n = std::min(step, samples.size() - at);
        // libFLAC takes 32-bit samples, so they are widened a block at a time: 10000 samples go in
        // as 4096, 4096 and 1808.
        block.assign(samples.begin() + static_cast<std::ptrdiff_t>(at),
                     samples.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (!FLAC__stream_encoder_process_interleaved(e, block.data(), static_cast<uint32_t>(n)))
            throw std::runtime_error(std::string("FLAC encoding failed: ") +
                                     FLAC__stream_encoder_get_resolved_state_string(e));
    }
    // The encoder may still hold samples until this call, so `out` is complete only afterwards.
    if (!FLAC__stream_encoder_finish(e))
        throw std::runtime_error("FLAC encoding could not be finished");
    out.bytes.resize(std::max(out.at, out.bytes.size()));
    return out.bytes;
}

// ---------------------------------------------------------------------------------------------
// The service

Transcription recognize(const QString& url, const Recording& recording, const QString& language,
                        const ProxyMapping& proxy, long timeoutMs)
{
    Transcription t;
    QUrl address(url);
    // Begins with the parameters already in the address, such as a key, so they are sent along
    // with those added here.
    QUrlQuery query(address);
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("chromium"));
    query.addQueryItem(QStringLiteral("lang"), language);
    query.addQueryItem(QStringLiteral("pFilter"), QStringLiteral("0"));
    address.setQuery(query);

    HttpPost request;
    request.url = address.toString(QUrl::FullyEncoded);
    request.timeoutMs = timeoutMs;
    request.proxy = proxy;
    // A key the user put in the address stays out of every message.
    const QString key = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("key"));
    request.secrets << key;
    try {
        const QByteArray flac = encodeFlac(recording.samples, recording.sampleRate);
        request.body.assign(flac.constData(), static_cast<std::size_t>(flac.size()));
    } catch (const std::exception& e) {
        t.text = QString::fromUtf8(e.what());
        return t;
    }
    // Takes the rate from the field the encoder was given, so header and stream agree.
    request.headers << QStringLiteral("Content-Type: audio/x-flac; rate=%1").arg(recording.sampleRate);
    HttpReply reply;
    try {
        reply = post(request);
    } catch (const ServiceError& e) {
        t.text = QString::fromUtf8(e.what());
        return t;
    }
    if (reply.status < 200 || reply.status >= 300) {
        t.text = redact(QStringLiteral("recognition request failed: HTTP %1").arg(reply.status),
                        request.secrets);
        return t;
    }
    // One JSON object per line; the first with a result holds the transcription.
    for (const QByteArray& line : QByteArray::fromStdString(reply.body).split('\n')) {
        const nlohmann::json part = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (part.is_discarded() || !part.is_object())
            continue;
        const auto results = part.find("result");
        if (results == part.end() || !results->is_array() || results->empty())
            continue;
        const auto& alternatives = (*results)[0].value("alternative", nlohmann::json::array());
        for (const auto& alt : alternatives) {
            // contains() must come first: operator[] on a const object without the key is
            // undefined.
            if (alt.contains("transcript") && alt["transcript"].is_string()) {
                t.kind = Transcription::Kind::Text;
                t.text = QString::fromStdString(alt["transcript"].get<std::string>());
                return t;
            }
        }
    }
    // The service answered but no line held a transcript, which is kept apart from a failed
    // request.
    t.kind = Transcription::Kind::NotUnderstood;
    return t;
}

}  // namespace tarvo::assistant
