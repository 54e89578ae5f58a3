/*
 * Installs a throwaway MediaWiki on SQLite in the object's own directory, imports the given pages
 * and serves them with PHP's built-in web server. The constructor does it all in order: check the
 * packages, install, extend the settings, import, write a router script, start the server. Each
 * step needs the one before, and the first failure ends the work and leaves its reason in error_.
 * The setup commands run to their end through run, while the server stays a child process until
 * the destructor kills it.
 */
#include "support/mediawiki_server.h"

#include "support/http_server.h"

#include "extract/text/text_utils.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace qbtest {
namespace {

constexpr const char* kPhp = "/usr/bin/php";
constexpr const char* kMediaWiki = "/usr/share/mediawiki";

// Starts argv with the extra environment entries, output to logPath; the child dies with
// the test process.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logPath) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Taken before the fork, so that the child can tell whether its parent is still there. Linux
    // sends the death signal when the thread that forked ends, so that thread should outlive the
    // child.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would ever come, and the child has a
    // new parent by now.
    if (::getppid() != parent) ::_exit(127);
    // Appending lets the install and the import share one setup.log.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::close(log);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    // putenv keeps the pointer rather than a copy; the strings of env stay alive until execv.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::execv(args[0], args.data());
    ::_exit(127);
}

}  // namespace

std::string MediaWikiServer::missingPackages() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(kPhp, ec)) return "php-cli is not installed (needed with mediawiki, php-sqlite3, php-intl, php-mbstring, php-xml)";
    if (!fs::exists(std::string(kMediaWiki) + "/maintenance/install.php", ec))
        return "the Debian package mediawiki is not installed";
    return "";
}

MediaWikiServer::MediaWikiServer(const std::vector<Page>& pages) {
    error_ = missingPackages();
    // An empty error_ means that nothing has failed so far.
    if (error_.empty()) setUp(pages);
}

MediaWikiServer::~MediaWikiServer() {
    if (server_ > 0) {
        ::kill(server_, SIGKILL);
        int status = 0;
        ::waitpid(server_, &status, 0);
    }
}

std::string MediaWikiServer::requestLog() const { return (dir_ / "requests.log").string(); }

std::string MediaWikiServer::apiBase() const { return "http://127.0.0.1:" + std::to_string(port_) + "/w/api.php"; }

// Waits for the command. Only a normal exit with status 0 counts; a failed fork, a signal or
// another status puts the log's text in error_.
bool MediaWikiServer::run(const std::vector<std::string>& argv, const std::string& what) {
    const std::string log = (dir_ / "setup.log").string();
    const pid_t pid = spawn(argv, {"MW_CONFIG_FILE=" + (dir_ / "LocalSettings.php").string()}, log);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error_ = what + " failed; see its output:\n" + readAll(log);
        return false;
    }
    return true;
}

void MediaWikiServer::setUp(const std::vector<Page>& pages) {
    // Chosen before the install because the wiki's settings record its own address, port included.
    port_ = closedLoopbackPort();
    const std::string dir = dir_.str();
    const std::string maintenance = std::string(kMediaWiki) + "/maintenance/";
    if (!run({kPhp, maintenance + "install.php", "--dbtype", "sqlite", "--dbpath", dir + "/data", "--dbname", "testwiki",
              "--server", "http://127.0.0.1:" + std::to_string(port_), "--scriptpath", "/w", "--pass",
              "Secret-pass-123!", "--confpath", dir, "TestWiki", "Admin"},
             "Installing MediaWiki"))
        return;

    // Article paths as on the encyclopedia, and every page rendered afresh.
    std::string settings = readAll(dir_ / "LocalSettings.php");
    // The settings are a PHP script run from top to bottom, so lines added at the end override
    // what the installer wrote.
    settings += "\n$wgArticlePath = \"/wiki/$1\";\n$wgMainCacheType = CACHE_NONE;\n$wgParserCacheType = CACHE_NONE;\n";
    writeAll(dir_ / "LocalSettings.php", settings);

    std::string xml = "<mediawiki xmlns=\"http://www.mediawiki.org/xml/export-0.11/\" version=\"0.11\" xml:lang=\"en\">\n";
    // Titles and wikitext are escaped, as a bare < or & in them would break the XML.
    for (const Page& p : pages)
        xml += "<page><title>" + qb::extract::detail::escapeHtml(p.title) +
               "</title><ns>0</ns><revision><model>wikitext</model><format>text/x-wiki</format>"
               "<text xml:space=\"preserve\">" +
               qb::extract::detail::escapeHtml(p.wikitext) + "</text></revision></page>\n";
    xml += "</mediawiki>\n";
    writeAll(dir_ / "pages.xml", xml);
    if (!run({kPhp, maintenance + "importDump.php", "--conf", dir + "/LocalSettings.php", dir + "/pages.xml"},
             "Importing the pages"))
        return;

    // PHP runs this script for every request. It logs the address to the file requestLog() names,
    // then maps /w/api.php?action=parse to api.php in MediaWiki's directory. The pattern allows
    // only lower-case letters and underscores in the name, so no slash can lead elsewhere.
    // Anything else, such as /wiki/Harbour, gets a 404.
    writeAll(dir_ / "router.php",
             "<?php\n"
             "$conf = getenv('QB_MW_CONF');\n"
             "putenv('MW_CONFIG_FILE=' . $conf);\n"
             "define('MW_CONFIG_FILE', $conf);\n"
             "file_put_contents(dirname($conf) . '/requests.log', $_SERVER['REQUEST_URI'] . \"\\n\", FILE_APPEND | LOCK_EX);\n"
             "$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);\n"
             "if (preg_match('#^/w/([a-z_]+)\\.php$#', $path, $m) && is_file('" +
                 std::string(kMediaWiki) +
                 "/' . $m[1] . '.php')) {\n"
                 "    chdir('" +
                 kMediaWiki +
                 "');\n"
                 "    require '" +
                 kMediaWiki +
                 "/' . $m[1] . '.php';\n"
                 "    return true;\n"
                 "}\n"
                 "http_response_code(404);\n"
                 "echo 'Not found';\n"
                 "return true;\n");
    startServer();
}

void MediaWikiServer::startServer() {
    const std::string dir = dir_.str();
    // The port was free when the wiki was installed, seconds ago; another test's server may have
    // taken it since. Only PHP's own word that it listens there counts, as another server answers
    // on a taken port too: a server that could not listen tries again on another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            port_ = closedLoopbackPort();
            // The installed address holds the old port; the last $wgServer in the file wins, so
            // each retry adds a line.
            writeAll(dir_ / "LocalSettings.php", readAll(dir_ / "LocalSettings.php") + "\n$wgServer = \"http://127.0.0.1:" +
                                                     std::to_string(port_) + "\";\n");
        }
        const std::filesystem::path log = dir_ / "server.log";
        std::error_code ec;
        // spawn appends, so output of an earlier attempt would otherwise stay in the log.
        std::filesystem::remove(log, ec);
        server_ = spawn({kPhp, "-S", "127.0.0.1:" + std::to_string(port_), "-t", kMediaWiki, dir + "/router.php"},
                        {"QB_MW_CONF=" + dir + "/LocalSettings.php"}, log.string());
        const std::string started = "(http://127.0.0.1:" + std::to_string(port_) + ") started";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            // The log line names this port, so it can't come from another program's server; the
            // connection then shows that the port answers.
            if (readAll(log).find(started) != std::string::npos && loopbackPortAnswers(port_)) return;
            int status = 0;
            // Looks without blocking whether PHP has quit, and reaps it if so. Setting server_ to
            // -1 then keeps the destructor from killing a process number that may have been
            // reused.
            if (::waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Another port is tried only when PHP quit. One still running after 15 seconds is left for
        // the destructor, and the error below is set.
        if (server_ > 0) break;  // neither listening nor gone in time
    }
    error_ = "PHP's built-in server did not start; its output:\n" + readAll(dir_ / "server.log");
}

}  // namespace qbtest
