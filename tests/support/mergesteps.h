#pragma once
// What a user does before "Merge": both tables selected (the first one current), the merge grid
// analysed, a row chosen with a click and given its join from the double-click menu.

#include "workbench.h"
#include "window/mainwindow.h"
#include "window/mergecontroller.h"
#include "support/widgets.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>

namespace tarvo::testing {

inline void prepareMerge(Workbench& wb, QTreeWidgetItem* first, QTreeWidgetItem* second,
                         const std::function<bool(QTreeWidgetItem*)>& isRow, const QString& how)
{
    WindowWidgets& w = uiOf(wb.window());
    QVERIFY(first && second);
    w.tv->setCurrentItem(first, 0, QItemSelectionModel::ClearAndSelect);
    second->setSelected(true);
    QTest::mouseClick(w.btn, Qt::LeftButton);
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < w.compa->topLevelItemCount(); ++i)
        if (isRow(w.compa->topLevelItem(i)))
            row = w.compa->topLevelItem(i);
    QVERIFY(row);
    const QPoint at = w.compa->visualItemRect(row).center();
    QTest::mouseClick(w.compa->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w.compa->viewport(), Qt::LeftButton, {}, at);
    QMenu* menu = wb.merges().menu();
    QVERIFY(menu);
    for (QAction* a : menu->actions())
        if (a->text() == how)
            a->trigger();
    menu->close();
}

}  // namespace tarvo::testing
