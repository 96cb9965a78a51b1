#include "core/publish.h"

#include "core/workspace.h"

namespace tarvo {

Published publish(Workspace& ws, Publication p, const NodeInserter& insert) {
    NodeRequest node;
    node.parentId = branchId(p.branch);
    node.position = p.position;
    const Registration reg =
        ws.tablas.registerBySignature(std::move(p.target), p.scriptName, node, insert);
    const QString s = reg.record->scriptName();
    if (p.lines)
        for (const QString& line : p.lines(s)) ws.log.append(line, s);
    return {reg.record, reg.isNew, node.parentId};
}

}  // namespace tarvo
