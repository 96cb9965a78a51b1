#pragma once
// A speech service on the loopback interface: it decodes the FLAC it is sent (libFLAC), keeps
// the language code and the sound, and answers with the scripted transcription.

#include <FLAC/stream_decoder.h>
#include <httplib.h>

#include <QString>
#include <chrono>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::testing {

struct DecodedFlac {
    bool ok = false;
    unsigned sampleRate = 0, channels = 0, bits = 0;
    std::vector<int32_t> samples;
};

inline DecodedFlac decodeFlac(const std::string& bytes)
{
    struct Source {
        const std::string* bytes;
        std::size_t at = 0;
        DecodedFlac out;
    } src{&bytes, 0, {}};
    auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n, void* d) {
        auto* s = static_cast<Source*>(d);
        const std::size_t left = s->bytes->size() - s->at;
        if (left == 0) {
            *n = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        *n = std::min(*n, left);
        std::memcpy(buffer, s->bytes->data() + s->at, *n);
        s->at += *n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                    void* d) {
        auto* s = static_cast<Source*>(d);
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            s->out.samples.push_back(buffer[0][i]);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto meta = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* d) {
        auto* s = static_cast<Source*>(d);
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
            s->out.sampleRate = m->data.stream_info.sample_rate;
            s->out.channels = m->data.stream_info.channels;
            s->out.bits = m->data.stream_info.bits_per_sample;
        }
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* d) {
        static_cast<Source*>(d)->out.ok = false;
    };
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(dec, true);
    bool ok = FLAC__stream_decoder_init_stream(dec, read, nullptr, nullptr, nullptr, nullptr, write, meta,
                                               error, &src) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    src.out.ok = true;
    ok = ok && FLAC__stream_decoder_process_until_end_of_stream(dec);
    ok = ok && FLAC__stream_decoder_finish(dec);  // false when the checksum does not match
    FLAC__stream_decoder_delete(dec);
    src.out.ok = src.out.ok && ok;
    return src.out;
}

class SpeechMock {
public:
    struct Received {
        std::string language, contentType;
        DecodedFlac sound;
    };

    SpeechMock()
    {
        server_.Post("/speech-api/v2/recognize", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back({req.get_param_value("lang"), req.get_header_value("Content-Type"),
                                 decodeFlac(req.body)});
            res.status = status_;
            res.set_content(reply_, "application/json; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SpeechMock()
    {
        server_.stop();
        thread_.join();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/speech-api/v2/recognize").arg(port_); }

    // The service's way of answering: an empty result line, then the result.
    void transcribe(const QString& text)
    {
        nlohmann::json result = {
            {"result", {{{"alternative", {{{"transcript", text.toStdString()}, {"confidence", 0.93}}}},
                         {"final", true}}}},
            {"result_index", 0}};
        answer(200, "{\"result\":[]}\n" + result.dump() + "\n");
    }
    void answer(int status, const std::string& body)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        reply_ = body;
    }
    std::vector<Received> received() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    int status_ = 200;
    std::string reply_ = "{\"result\":[]}\n";
    std::vector<Received> received_;
};

}  // namespace tarvo::testing
