#pragma once
// Voice input: one spoken request recorded until the speaker pauses, encoded as FLAC and sent
// with a language code to the speech service, which gives the transcription.

#include "assistant/http.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace tarvo::assistant {

inline const QString kSaySomething = QStringLiteral("say something...");
inline const QString kNotUnderstood = QStringLiteral("No se pudo entender el audio");
inline const QString kRequestFailed = QStringLiteral("No se pudo solicitar el reconocimiento de voz; ");

// 16-bit mono sound and its rate; `error` says why there is none.
struct Recording {
    std::vector<int16_t> samples;
    int sampleRate = 16000;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

struct UtteranceOptions {
    int pauseMs = 800;      // quiet after speech that ends the utterance
    int waitMs = 10000;     // how long to wait for speech to start
    int maxMs = 30000;      // longest utterance kept
    int threshold = 300;    // RMS of a 16-bit frame that counts as speech
};

// Cuts one utterance out of a stream of sound: it starts at the first loud frame (with a short
// lead-in kept) and ends after a pause, at the longest length, or when nothing was said in time.
class UtteranceDetector {
public:
    UtteranceDetector(int sampleRate, const UtteranceOptions& options = {});
    // Takes more sound; true once the utterance is complete (later sound is ignored).
    bool feed(const int16_t* data, std::size_t count);
    bool done() const { return done_; }
    bool heardSpeech() const { return started_; }
    // What was kept: the lead-in, the speech and the pause that ended it.
    const std::vector<int16_t>& utterance() const { return kept_; }

private:
    void frame(const int16_t* data, std::size_t count);

    int rate_;
    UtteranceOptions options_;
    std::size_t frameSize_;
    std::vector<int16_t> pending_, leadIn_, kept_;
    std::size_t seen_ = 0, quiet_ = 0;
    bool started_ = false, done_ = false;
};

// The utterance of a WAV file (PCM, 16 bits, any channel count; channels are mixed), cut by the
// same detector as the microphone's sound.
Recording recordFromWav(const QString& path, const UtteranceOptions& options = {});

// One utterance from the default input device (Qt Multimedia), on this thread.
Recording recordFromMicrophone(const UtteranceOptions& options = {});

// FLAC stream of the sound (libFLAC). Throws std::runtime_error when the encoder fails.
QByteArray encodeFlac(const std::vector<int16_t>& samples, int sampleRate);

struct Transcription {
    enum class Kind { Text, NotUnderstood, Failed };
    Kind kind = Kind::Failed;
    QString text;  // the transcription, or the reason of a failure
};

// Sends the recording to the speech service at `url` with the language code ("es-ES", ...).
Transcription recognize(const QString& url, const Recording& recording, const QString& language,
                        const ProxyMapping& proxy, long timeoutMs = 30000);

}  // namespace tarvo::assistant
