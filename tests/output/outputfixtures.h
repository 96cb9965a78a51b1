#pragma once
// A working folder of its own per test, tables registered by hand with the names and signatures
// the operations give them, and a look into written workbooks through openpyxl in the engine.

#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/workspace.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvo::testing {

// Makes a table from `code` (an expression over pd and np) and registers it as an operation
// leaves it: the short name "<n>. <scriptName>", the given name, colour and signature.
inline tabla& addTable(Workspace& ws, const QString& scriptName, const QString& nombre, int colour,
                       const QString& ope, const QString& code)
{
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    tabla t;
    t.data = py.eval(code, ns);
    t.nombre = nombre;
    t.tipo = QStringLiteral("t");
    t.color = colour;
    t.ope = ope;
    NodeRequest node;
    node.parentId = QStringLiteral("I001");
    return *ws.tablas.registerBySignature(std::move(t), scriptName, node, {}).record;
}

// str() of `expr` evaluated with `wb` the workbook at `path` (openpyxl) and `path` bound.
inline QString workbookText(const QString& path, const QString& expr)
{
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.exec(QStringLiteral("import openpyxl\npath = ") + code::literal(path) +
                QStringLiteral("\nwb = openpyxl.load_workbook(path)\n"
                               "def fill(ws, ref):\n"
                               "    f = ws[ref].fill\n"
                               "    return f.fgColor.rgb[-6:] if f.fill_type == 'solid' else None\n"
                               "def row(ws, r, last):\n"
                               "    return [ws.cell(r, c).value for c in range(1, last + 1)]\n"),
            ns);
    return py.str(py.eval(expr, ns));
}

// Each test works in a folder of its own, the working folder while it runs.
class InWorkingFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    QString previous;
    Workspace ws;
};

}  // namespace tarvo::testing
