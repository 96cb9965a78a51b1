#pragma once
// What every operation hands back to the window. Operations never touch widgets: they compute,
// log and register, and describe here what the user is to see; the window alone decides how.

#include "core/pyref.h"

#include <QString>
#include <QStringList>

namespace tarvo {

struct Result {
    enum class Colour { Unchanged, Black, Red };
    // What the table area is to show afterwards.
    enum class Show {
        Nothing,  // leave the grid and the tree as they are
        Select,   // open `branch` and select the node `table` (which shows it, as a click does)
        Table,    // show the registered table `table` from its first page
        Rows,     // show `rows` under the name `table` (a filter result, an ordered table)
        Changed,  // `table` changed in place: show it anew and rebuild its field overview
    };

    QString status;                    // label6; empty leaves the label as it is, whatever colour
    Colour colour = Colour::Unchanged;
    QString fileLine;                  // label9; empty leaves it
    Show show = Show::Nothing;
    QString table;                     // short name the result concerns
    QString branch;                    // branch id of `table`, with Show::Select
    PyRef rows;                        // with Show::Rows
    QString entryText;                 // text the operation's entry is to hold afterwards
    QStringList console;               // lines for the console, in order, after the operation
    int failures = 0;                  // steps that failed in an operation of many (run, import)

    bool failed() const { return colour == Colour::Red; }

    static Result ok(const QString& status = {})
    {
        Result r;
        r.status = status;
        r.colour = status.isEmpty() ? Colour::Unchanged : Colour::Black;
        return r;
    }
    static Result fail(const QString& status, const QString& fileLine = {})
    {
        Result r;
        r.status = status;
        r.colour = Colour::Red;
        r.fileLine = fileLine;
        return r;
    }
    Result& selecting(const QString& branchId, const QString& corto)
    {
        show = Show::Select;
        branch = branchId;
        table = corto;
        return *this;
    }
};

}  // namespace tarvo
