#pragma once
// Where a replayed mail block finds the SMTP password. The block never holds it: it calls the
// expression below, which asks the running program (the e-mail options) and, where no program
// answers (a headless run, the script file run by plain Python), reads TARVO_SMTP_PASSWORD.
#include <QString>

#include <functional>

namespace tarvo {

inline const QString kSmtpPasswordVariable = QStringLiteral("TARVO_SMTP_PASSWORD");

// The running program's answer: the password typed in the e-mail options. An empty answer, or
// none set, falls back to the environment variable.
void setMailPasswordProvider(std::function<QString()> provider);

// The Python expression the mail block logs in with.
QString mailPasswordExpression();

// What the expression yields inside this program: the provider's answer, else the environment
// variable; empty when neither has one.
QString currentMailPassword();

}  // namespace tarvo
