#pragma once
// Names of the files and sheets an export writes. Short names are the user's text: a slash or a
// character a file system refuses must not move the file out of the working folder or fail the
// write, and a sheet name must be one a workbook accepts.

#include <QString>

namespace tarvo {

// "<corto><extension>" with every path separator, control character and character refused in
// Windows file names (\ / : * ? " < > |) replaced by "_"; a bare file name, never a path.
QString exportFileName(const QString& corto, const QString& extension);

// The data sheet's name: the first 31 characters of `corto` (counted as characters, never
// splitting one), with the characters a workbook refuses in sheet names ([ ] : * ? / \) replaced
// by "_" and no apostrophe at either end. Empty text gives "Sheet1".
QString excelSheetName(const QString& corto);

}  // namespace tarvo
