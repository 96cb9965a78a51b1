#include "core/registry.h"

#include <algorithm>
#include <limits>

namespace tarvo {

namespace {

const QString kDotSpace = QStringLiteral(". ");

// A whole number as the version rule reads it: digits only, nothing else.
std::optional<int> wholeNumber(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n == std::numeric_limits<int>::max())
        return std::nullopt;
    return n;
}

// Moves everything but the short name of `from` into `into`, keeping `into`'s address so the
// pointers other parts hold to the record stay valid.
void replaceKeepingShortName(tabla& into, tabla&& from) {
    QString corto = std::move(into.corto);
    into = std::move(from);
    into.corto = std::move(corto);
}

}  // namespace

QString scriptNameOf(const QString& corto) {
    const qsizetype at = corto.indexOf(kDotSpace);
    return at < 0 ? corto : corto.mid(at + kDotSpace.size());
}

QString tabla::scriptName() const { return scriptNameOf(corto); }

QString branchForKind(const QString& tipo) {
    const qsizetype bar = tipo.indexOf(u'|');
    if (bar >= 0)
        return tipo.left(bar) == QLatin1String("recycle") ? QStringLiteral("I008")
                                                           : QStringLiteral("I009");
    static const QString codes = QStringLiteral("tjgecsd");
    if (tipo.size() != 1)
        return {};
    const qsizetype i = codes.indexOf(tipo.at(0));
    return i < 0 ? QString() : QString::fromLatin1(kBranchIds[i]);
}

NotFoundError::NotFoundError(const QString& corto)
    : std::runtime_error(QStringLiteral("Table not found: %1").arg(corto).toStdString()) {}

QString Registry::numnewtab() const {
    if (tablas_.empty())
        return QStringLiteral("1");
    const QString& corto = tablas_.back()->corto;
    const qsizetype at = corto.indexOf(kDotSpace);
    if (at > 0)
        if (const auto n = wholeNumber(corto.left(at)))
            return QString::number(*n + 1);
    // A short name without a number cannot come from this program; numbering by count keeps
    // new names distinct in that case rather than failing the operation.
    return QString::number(tablas_.size() + 1);
}

tabla& Registry::dframe(const QString& corto) const {
    for (auto it = tablas_.rbegin(); it != tablas_.rend(); ++it)
        if ((*it)->corto == corto)
            return **it;
    throw NotFoundError(corto);
}

tabla* Registry::buscartabla(const QString& nombre) const {
    for (const auto& t : tablas_)
        if (t->nombre == nombre)
            return t.get();
    return nullptr;
}

int Registry::tablav(const QString& scriptName) const {
    const QString base = scriptName.section(u'_', 0, 0);
    int version = 1;
    for (const auto& t : tablas_) {
        const QStringList parts = t->scriptName().split(u'_');
        if (parts.first() != base)
            continue;
        if (const auto n = wholeNumber(parts.last()))
            version = *n + 1;
    }
    return version;
}

Registration Registry::registerBySignature(tabla t, const QString& scriptName,
                                           const NodeRequest& node, const NodeInserter& insert,
                                           bool firstMatch) {
    tabla* found = nullptr;
    // An empty signature identifies no operation (internal records carry one); never match it.
    if (!t.ope.isEmpty()) {
        for (const auto& r : tablas_) {
            if (r->ope != t.ope)
                continue;
            found = r.get();
            if (firstMatch)
                break;
        }
    }
    if (found) {
        replaceKeepingShortName(*found, std::move(t));
        return {found, false};
    }
    t.corto = numnewtab() + kDotSpace + scriptName;
    NodeRequest request = node;
    request.text = t.corto;
    if (insert)
        insert(request);
    tablas_.push_back(std::make_unique<tabla>(std::move(t)));
    return {tablas_.back().get(), true};
}

Registration Registry::registerByName(tabla t, const std::function<int()>& newColour,
                                      const NodeRequest& node, const NodeInserter& insert) {
    tabla* found = nullptr;
    for (const auto& r : tablas_)
        if (r->nombre == t.nombre)
            found = r.get();
    if (found) {
        const int colour = found->color;
        replaceKeepingShortName(*found, std::move(t));
        found->color = colour;
        return {found, false};
    }
    t.color = newColour ? newColour() : 0;
    if (t.corto.isEmpty())
        t.corto = numnewtab() + kDotSpace + t.nombre;
    NodeRequest request = node;
    request.text = t.corto;
    if (request.icon)
        request.icon = t.color;
    if (insert)
        insert(request);
    tablas_.push_back(std::make_unique<tabla>(std::move(t)));
    return {tablas_.back().get(), true};
}

Registration Registry::registerByScriptName(tabla t, const std::function<int()>& newColour) {
    tabla* found = nullptr;
    for (const auto& r : tablas_)
        if (r->scriptName() == t.nombre)
            found = r.get();
    if (found) {
        const int colour = found->color;
        replaceKeepingShortName(*found, std::move(t));
        found->color = colour;
        return {found, false};
    }
    t.color = newColour ? newColour() : 0;
    t.corto = numnewtab() + kDotSpace + t.nombre;
    tablas_.push_back(std::make_unique<tabla>(std::move(t)));
    return {tablas_.back().get(), true};
}

int Registry::nextTableColour() const {
    int highest = 0;
    bool any = false;
    for (const auto& r : tablas_) {
        if (r->tipo != QLatin1String("t"))
            continue;
        highest = any ? std::max(highest, r->color) : r->color;
        any = true;
    }
    return any ? highest + 1 : 1;
}

tabla& Registry::putInternal(const QString& nombre, PyRef data) {
    tabla* found = nullptr;
    for (const auto& r : tablas_)
        if (r->nombre == nombre && r->tipo == QLatin1String("i"))
            found = r.get();
    if (!found) {
        auto t = std::make_unique<tabla>();
        t->nombre = nombre;
        t->corto = numnewtab() + kDotSpace + nombre;
        tablas_.push_back(std::move(t));
        found = tablas_.back().get();
    }
    found->data = std::move(data);
    found->tipo = QStringLiteral("i");
    found->color = 0;
    found->ope.clear();
    return *found;
}

void Registry::append(std::unique_ptr<tabla> t) {
    if (t)
        tablas_.push_back(std::move(t));
}

bool Registry::remove(const QString& corto) {
    for (auto it = tablas_.rbegin(); it != tablas_.rend(); ++it) {
        if ((*it)->corto == corto) {
            tablas_.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

void Registry::clear() { tablas_.clear(); }

QString Contador::aplicar(const QString& name, const QString& letter) {
    for (auto& [key, count] : entries_) {
        if (key == name) {
            ++count;
            return name + letter + QString::number(count);
        }
    }
    entries_.emplace_back(name, 0);
    return name;
}

void Contador::set(const QString& key, int count) {
    for (auto& [k, c] : entries_) {
        if (k == key) {
            c = count;
            return;
        }
    }
    entries_.emplace_back(key, count);
}

std::optional<int> Contador::value(const QString& key) const {
    for (const auto& [k, c] : entries_)
        if (k == key)
            return c;
    return std::nullopt;
}

}  // namespace tarvo
