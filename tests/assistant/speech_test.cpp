// Voice input: a spoken request made at test time (espeak-ng) goes through the same cutting,
// FLAC encoding and service request as the microphone's sound.
#include "assistant/speech.h"
#include "assistant/speechmock.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

using namespace tarvo::assistant;
using tarvo::testing::SpeechMock;

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class SpeechTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    SpeechMock mock;

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
            GTEST_SKIP() << "espeak-ng and sox make the spoken request";
    }

    // Spoken words at 16 kHz mono, as a WAV file.
    QString speak(const QString& name, const QString& words)
    {
        const QString raw = dir.filePath(name + QStringLiteral("_raw.wav"));
        const QString wav = dir.filePath(name + QStringLiteral(".wav"));
        EXPECT_TRUE(run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("pt-br"),
                                                      QStringLiteral("-w"), raw, words}));
        EXPECT_TRUE(run(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"),
                                                QStringLiteral("-c"), QStringLiteral("1"),
                                                QStringLiteral("-b"), QStringLiteral("16"), wav}));
        return wav;
    }
    // `first`, two seconds of silence, `second`.
    QString withPause(const QString& first, const QString& second)
    {
        const QString silence = dir.filePath(QStringLiteral("silence.wav"));
        const QString out = dir.filePath(QStringLiteral("paused.wav"));
        EXPECT_TRUE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                QStringLiteral("16"), silence, QStringLiteral("trim"),
                                                QStringLiteral("0"), QStringLiteral("2")}));
        EXPECT_TRUE(run(QStringLiteral("sox"), {first, silence, second, out}));
        return out;
    }
    static std::size_t samplesOf(const QString& wav)
    {
        const Recording all = recordFromWav(wav, {60000, 60000, 600000, 1});
        return all.samples.size();
    }
};

}  // namespace

TEST_F(SpeechTest, UtteranceEndsAtThePauseAndReachesTheServiceAsFlacWithTheLanguage)
{
    const QString first = speak(QStringLiteral("first"), QStringLiteral("junte as tabelas vendas e clientes"));
    const QString second = speak(QStringLiteral("second"), QStringLiteral("e depois apague tudo"));
    const Recording rec = recordFromWav(withPause(first, second));
    ASSERT_TRUE(rec.ok()) << rec.error.toStdString();
    // The words after the pause are not part of the request.
    const std::size_t firstLength = samplesOf(first);
    EXPECT_GT(rec.samples.size(), firstLength / 2);
    EXPECT_LT(rec.samples.size(), firstLength + 16000);

    mock.transcribe(QStringLiteral("junte as tabelas vendas e clientes"));
    const Transcription t = recognize(mock.url(), rec, QStringLiteral("pt-BR"), {});
    EXPECT_EQ(t.kind, Transcription::Kind::Text);
    EXPECT_EQ(t.text, QStringLiteral("junte as tabelas vendas e clientes"));

    const auto received = mock.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].language, "pt-BR");
    EXPECT_EQ(received[0].contentType, "audio/x-flac; rate=16000");
    ASSERT_TRUE(received[0].sound.ok);
    EXPECT_EQ(received[0].sound.sampleRate, 16000u);
    EXPECT_EQ(received[0].sound.channels, 1u);
    EXPECT_EQ(received[0].sound.bits, 16u);
    ASSERT_EQ(received[0].sound.samples.size(), rec.samples.size());
    EXPECT_TRUE(std::equal(rec.samples.begin(), rec.samples.end(), received[0].sound.samples.begin()));
}

TEST_F(SpeechTest, ServiceAnswersBecomeTextNotUnderstoodOrAFailureWithItsReason)
{
    const Recording rec = recordFromWav(speak(QStringLiteral("one"), QStringLiteral("olá")));
    ASSERT_FALSE(rec.samples.empty());
    struct Case {
        int status;
        std::string body;
        Transcription::Kind kind;
        QString text;
    };
    const Case cases[] = {
        {200, "{\"result\":[]}\n", Transcription::Kind::NotUnderstood, {}},
        {200, "", Transcription::Kind::NotUnderstood, {}},
        {500, "oops", Transcription::Kind::Failed, QStringLiteral("recognition request failed: HTTP 500")},
    };
    for (const Case& c : cases) {
        mock.answer(c.status, c.body);
        const Transcription t = recognize(mock.url(), rec, QStringLiteral("es-ES"), {});
        EXPECT_EQ(t.kind, c.kind) << c.body;
        EXPECT_EQ(t.text, c.text);
    }
    // Nobody listening: the reason comes back.
    const Transcription refused =
        recognize(QStringLiteral("http://127.0.0.1:1/recognize"), rec, QStringLiteral("es-ES"), {}, 5000);
    EXPECT_EQ(refused.kind, Transcription::Kind::Failed);
    EXPECT_FALSE(refused.text.isEmpty());
}

TEST(Utterance, SilenceAloneEndsWithNothingHeard)
{
    UtteranceOptions options;
    options.waitMs = 500;
    UtteranceDetector detector(16000, options);
    const std::vector<int16_t> quiet(16000, 10);
    EXPECT_TRUE(detector.feed(quiet.data(), quiet.size()));
    EXPECT_FALSE(detector.heardSpeech());
}

TEST(Utterance, NotAWavFileIsAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.wav"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a sound");
    f.close();
    EXPECT_FALSE(recordFromWav(path).ok());
    EXPECT_FALSE(recordFromWav(dir.filePath(QStringLiteral("missing.wav"))).ok());
}
