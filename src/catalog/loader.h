#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "platform/http_client.h"
#include "platform/main_thread.h"

namespace orvalia {

// The two failure lines a load may print; a platform description follows each.
inline constexpr std::string_view kFetchErrorLine = "Error fetching Plist data: ";
inline constexpr std::string_view kParseErrorLine = "Error parsing Plist: ";

// A catalog that passed the shape checks, with its "order" array.
struct LoadedCatalog {
    Catalog catalog;
    std::vector<std::string> order;
};

// The completion of one download: prints the fetch or parse line where one is due and returns
// the catalog when the body is a dictionary with an "order" array of strings. The HTTP status
// plays no part: whatever body arrived is read as a catalog.
std::optional<LoadedCatalog> completeDownload(const HttpResult& result);

// Fetches catalogs. Each load is one GET; its completion runs on the HTTP client's worker,
// and a usable catalog is handed to `apply` on the main thread. A failure changes nothing.
class CatalogLoader {
public:
    using Apply = std::function<void(LoadedCatalog)>;

    CatalogLoader(std::shared_ptr<HttpClient> http, std::shared_ptr<MainThread> mainThread);

    void load(const std::string& url, Apply apply);

    MainThread& mainThread() const { return *mainThread_; }

private:
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<MainThread> mainThread_;
};

}  // namespace orvalia
