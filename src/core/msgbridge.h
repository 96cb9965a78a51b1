#pragma once
// The Outlook message reader as generated lines call it. Message tables are rebuilt at replay by
// a line that calls our own reader through the embedded module `tarvo_msg`
// (`tarvo_msg.procesar_multiples_msg_en_carpeta(folder)`), the reader the import itself ran, so
// the replayed table equals the one the import showed. The import layer hands the reader in.

#include <QString>
#include <functional>

#include "core/pyref.h"

namespace tarvo {

// Gives the message table of a folder, or throws (std::exception) with the text to show.
using LectorMensajes = std::function<PyRef(const QString& folder)>;
void setMessageReader(LectorMensajes reader);

// The logged lines that bind `name` to the message table of `folder`.
QString lineaMensajes(const QString& name, const QString& folder);

}  // namespace tarvo
