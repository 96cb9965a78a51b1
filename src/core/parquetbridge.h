#pragma once
// pandas DataFrames to and from our own Parquet codec (parquet/), and the engine that
// makes pd.read_parquet and DataFrame.to_parquet use it inside the embedded interpreter, where
// neither pyarrow nor fastparquet exists.

#include <QString>

#include "core/pyref.h"

namespace tarvo {

struct ParquetWriteOptions {
    QString compression = QStringLiteral("snappy");  // "snappy", "gzip", "zstd" or "none"
    // The row labels: written as pyarrow does by default (a RangeIndex as metadata, any other
    // index as columns), always as columns, or not at all (what the project store wants).
    enum class Index { Auto, Columns, None } index = Index::Auto;
};

// Throws PyError (type "ParquetError" for a file that cannot be written, "TypeError" for a value
// that is no table).
void writeParquet(const PyRef& df, const QString& path, const ParquetWriteOptions& options = {});
// Throws PyError: "FileNotFoundError", or "ParquetError" with the reason a file cannot be read.
PyRef readParquet(const QString& path);

// Registers the embedded module `tarvo_parquet` and makes pandas' parquet functions use it.
// Needs pandas loaded; throws PyError.
void installParquetEngine();

}  // namespace tarvo
