#pragma once
// The workbench as a Qt test drives it: the window with every controller, shown at a screen's
// size and exposed. Null when the window never got exposed.

#include "workbench.h"
#include "core/settings.h"
#include "window/desktopcontroller.h"
#include "window/mainwindow.h"

#include <QSize>
#include <QTest>
#include <memory>

namespace tarvo::testing {

inline std::unique_ptr<Workbench> openWorkbench(Workspace& ws, const QSize& size = {1366, 768})
{
    auto wb = std::make_unique<Workbench>(ws, InstallationSettings{},
                                          QStringLiteral(TARVO_SOURCE_DIR "/img"));
    // Tests that want the unsaved-work question answer it themselves.
    wb->desktop().askToSave = [](const QString&) { return DesktopController::Answer::Discard; };
    wb->window().resize(size);
    wb->window().show();
    if (!QTest::qWaitForWindowExposed(&wb->window()))
        return nullptr;
    return wb;
}

}  // namespace tarvo::testing
