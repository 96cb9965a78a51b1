// Writes starting inputs for msg_fuzz: small Outlook messages made with the tests' libgsf writer
// (recipients of every kind, attachments with odd names, an attached message, a date header).
#include <QDateTime>
#include <QString>
#include <cstdio>

#include "import/msgwriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <msg seed folder>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    using namespace msgfixture;

    Message full;
    full.senderName = "Ana Pérez";
    full.senderAddress = "ana@example.org";
    full.subject = "Informe";
    full.body = "Hola,\r\nadjunto el informe.";
    full.headers = "Received: x\r\nDate: Mon, 3 Mar 2025 10:15:00 +0100\r\n";
    full.submitted = QDateTime(QDate(2025, 3, 3), QTime(9, 15), Qt::UTC);
    full.recipients = {{1, "Luis", "luis@example.org"}, {2, "Copia", "cc@example.org"},
                       {3, "Oculto", "bcc@example.org"}};
    full.attachments = {{QString("informe.csv"), QString("INFORME.CSV"), "a,b\n1,2\n"},
                        {QString("../../evil.txt"), std::nullopt, "outside?"},
                        {QString::fromUtf8("\xE2\x80\xAEtxt.exe"), std::nullopt, "bidi"},
                        {std::nullopt, std::nullopt, "sin nombre"}};
    Message inner;
    inner.subject = "Reenvío: pedido";
    inner.body = "el pedido";
    inner.attachments = {{QString("p.txt"), std::nullopt, "3 cajas"}};
    full.attachedMessages = {inner};

    Message bare;
    bare.subject = "solo";

    Message longBody;
    longBody.subject = "largo";
    longBody.body = QString(5000, u'x');  // a stream outside the small blocks

    bool ok = write(dir + "/full.msg", full);
    ok = write(dir + "/bare.msg", bare) && ok;
    ok = write(dir + "/long.msg", longBody) && ok;
    return ok ? 0 : 1;
}
