#pragma once
#include "support/temp_dir.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace qbtest {

// A real MediaWiki (Debian's mediawiki package run by php-cli) on 127.0.0.1 and a free
// port: installed with SQLite into a temporary folder, given the pages, and served by
// PHP's built-in server. Links in page text are "/wiki/Title", as on the encyclopedia.
// Point the program at it with ScopedEnv(qb::extract::kWikiApiBaseEnv, apiBase()).
class MediaWikiServer {
public:
    struct Page {
        std::string title;
        std::string wikitext;  // "#REDIRECT [[Target]]" for a redirect
    };

    // Installs, imports the pages in order and starts serving. Check ok() afterwards.
    explicit MediaWikiServer(const std::vector<Page>& pages);
    ~MediaWikiServer();
    MediaWikiServer(const MediaWikiServer&) = delete;
    MediaWikiServer& operator=(const MediaWikiServer&) = delete;

    // Why MediaWiki cannot run here when its packages are missing; empty when they are there.
    static std::string missingPackages();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The API endpoint, the same for every language code.
    std::string apiBase() const;
    int port() const { return port_; }
    // The file that gets the path and query of every request, one a line.
    std::string requestLog() const;

private:
    void setUp(const std::vector<Page>& pages);
    bool run(const std::vector<std::string>& argv, const std::string& what);
    void startServer();

    TempDir dir_;
    int port_ = 0;
    pid_t server_ = -1;
    std::string error_;
};

}  // namespace qbtest
