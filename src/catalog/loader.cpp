#include "catalog/loader.h"

#include <span>

#include "platform/output.h"

namespace orvalia {

std::optional<LoadedCatalog> completeDownload(const HttpResult& result) {
    if (!result.body) {
        if (result.error) {
            printLine(std::string(kFetchErrorLine) + *result.error);
        }
        return std::nullopt;
    }
    CatalogReading reading = readCatalog(std::span<const char>(*result.body));
    switch (reading.outcome) {
        case CatalogReading::Outcome::NotPropertyList:
            printLine(std::string(kParseErrorLine) + reading.parseError);
            return std::nullopt;
        case CatalogReading::Outcome::RootNotDictionary:
        case CatalogReading::Outcome::NoOrder:
            return std::nullopt;
        case CatalogReading::Outcome::Loaded:
            break;
    }
    return LoadedCatalog{std::move(*reading.catalog), std::move(reading.order)};
}

CatalogLoader::CatalogLoader(std::shared_ptr<HttpClient> http,
                             std::shared_ptr<MainThread> mainThread)
    : http_(std::move(http)), mainThread_(std::move(mainThread)) {}

void CatalogLoader::load(const std::string& url, Apply apply) {
    // The completion keeps the main thread handle, and through `apply` the screen's state, alive
    // until it has run, even if the screen goes away meanwhile.
    http_->get(url, [mainThread = mainThread_, apply = std::move(apply)](HttpResult result) {
        auto loaded = completeDownload(result);
        if (!loaded) {
            return;
        }
        mainThread->post(
            [apply, loaded = std::move(*loaded)]() mutable { apply(std::move(loaded)); });
    });
}

}  // namespace orvalia
