#pragma once
// The quick-access batch imports over a folder: every CSV/TXT, every XLSX or every PDF of a
// folder tree combined into one table, and the Outlook messages of a folder as one table of
// message fields with their attachments saved beside them. Each combination computes its table
// by running the very lines it logs, so a replay rebuilds the same table.

#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/pyref.h"
#include "core/result.h"
#include "import/importer.h"
#include "import/importsettings.h"

namespace tarvo {

struct Workspace;

inline constexpr double kLimiteMb = 100.0;

inline const QString kNoMsgFolder = QStringLiteral("The provided path is not a folder.");
inline const QString kNoMsgFiles = QStringLiteral("No .msg files found in the folder.");
inline const QString kNoValidMsg = QStringLiteral("No valid .msg files could be processed.");
inline const QString kNotAMsg = QStringLiteral("The provided path is not a valid .msg file.");

// A failure that ends a batch entry (messages): its text is all there is to say.
class BatchError : public std::runtime_error {
public:
    explicit BatchError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// One folder of a walk and its files (full paths), in name order.
struct CarpetaArbol {
    QString path;
    QStringList files;
};
// The folder and its subfolders top-down: a folder, then each of its subfolders with theirs,
// walked as Folder Upload walks (`planCarpeta`): regular files only, each real folder once,
// links only inside the tree; a folder that cannot be read is passed over and named through
// `skipped`.
std::vector<CarpetaArbol> recorrerCarpeta(const QString& root,
                                          const std::function<void(const QString&)>& skipped);

// Backslashes made "/", then every character other than letters, digits, "_", "-", "/", ".",
// ":" and blank made "_".
QString limpiar_ruta(const QString& path);

// The delimiter of one file of the CSV combination (`nextLines`: the lines below the first).
QString delimitadorLote(const QString& firstLine, const QString& fileName,
                        const ImportSettings& settings, const QStringList& nextLines = {});

// Each gives the combined table, or a null reference when nothing was read. Lines are logged
// under `name`; progress and per-file failures go through `ui.status`.
PyRef combinar_csvs_en_carpeta(Workspace& ws, const QString& folder, const QString& name,
                               const ImportSettings& settings, const ImportUi& ui,
                               double limiteMb = kLimiteMb);
PyRef combinar_excels_en_directorio(Workspace& ws, const QString& folder, const QString& name,
                                    const ImportSettings& settings, const ImportUi& ui);
PyRef combinar_pdf_en_directorio(Workspace& ws, const QString& folder, const QString& name,
                                 const ImportUi& ui);

// The ".msg" files of `folder` itself (not its subfolders) as one table of message fields;
// attachments are written into "adjuntos_<message name>" beside each message. Throws
// BatchError when there is nothing to show (no folder, no message, none readable).
PyRef procesar_multiples_msg_en_carpeta(const QString& folder, const ImportUi& ui);
// One message as a one-row table; a message that cannot be read gives a row that says why.
// Throws BatchError when `path` is no ".msg" file.
PyRef procesar_msg_y_extraer_datos(const QString& path);

// "combinedcsv" + HHMM and the like; empty for an unknown key.
QString nombreLote(const QString& key, const QTime& at);

// One quick-access entry on a chosen folder ("cargar_csv", "cargar_xlsx", "cargar_pdf",
// "mensajes"): runs its batch function and registers the table (kind "t", `ope` the folder),
// replacing a table of the same name in place. Selects it; nothing registered leaves the status
// line as the batch function left it.
Result importarLote(Workspace& ws, const QString& key, const QString& folder,
                    const ImportSettings& settings, const ImportUi& ui, const QTime& at);

}  // namespace tarvo
