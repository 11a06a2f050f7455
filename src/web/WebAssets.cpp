/*
 * Looks up the web page's files by request path from a fixed table of built-in resources. The
 * first call loads them all into a hash, and later calls only read it.
 */
#include "web/WebAssets.h"

#include <QFile>
#include <QHash>

#include <mutex>

namespace pollara {

namespace {

struct TKnownAsset {
    const char* Path;
    const char* Resource;
    const char* Type;
};

// Only these exact paths are served; a request is never turned into a file name. Two paths may
// share a resource, as "/" and "/index.html" do.
constexpr TKnownAsset kAssets[] = {
    {"/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/index.html", ":/web/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/app.css", ":/web/app.css", "text/css; charset=utf-8"},
    {"/favicon.svg", ":/web/favicon.svg", "image/svg+xml"},
    {"/favicon.ico", ":/web/favicon.svg", "image/svg+xml"},
    {"/vendor/uPlot.iife.min.js", ":/web/vendor/uPlot.iife.min.js",
     "text/javascript; charset=utf-8"},
    {"/vendor/uPlot.min.css", ":/web/vendor/uPlot.min.css", "text/css; charset=utf-8"},
    {"/vendor/uPlot-LICENSE.txt", ":/web/vendor/uPlot-LICENSE.txt", "text/plain; charset=utf-8"},
};

} // namespace

std::optional<TWebAsset> FindWebAsset(const QString& path) {
    // Read once; the resources never change while the program runs.
    static std::once_flag once;
    static QHash<QString, TWebAsset> loaded;
    // Callers that arrive during the first load wait for it. Afterwards the hash no longer
    // changes, so lookups need no lock.
    std::call_once(once, [] {
        for (const TKnownAsset& asset : kAssets) {
            QFile file(QString::fromLatin1(asset.Resource));
            // A resource that does not open is left out, and its path then gives nullopt like an
            // unknown one.
            if (file.open(QIODevice::ReadOnly))
                loaded.insert(QString::fromLatin1(asset.Path), {asset.Type, file.readAll()});
        }
    });
    const auto found = loaded.constFind(path);
    if (found == loaded.constEnd()) return std::nullopt;
    return *found;
}

} // namespace pollara
