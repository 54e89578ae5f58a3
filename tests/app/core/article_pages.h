#pragma once
// A small article page with two pictures, served on loopback, and helpers around it.
#include <atomic>
#include <map>
#include <string>

#include "support/http_server.h"
#include "support/test_images.h"

namespace apptest {

// Serves /story (an article with /img/a.png and /img/b.png) and the two pictures; counts the
// requests for each picture.
class PictureSite {
public:
    PictureSite() {
        auto& s = server_.server();
        s.Get("/story", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(storyHtml(), "text/html; charset=utf-8");
        });
        s.Get(R"(/img/(\w+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            if (name == "a") ++hitsA;
            if (name == "b") ++hitsB;
            res.set_content(picture(name, 40), "image/png");
        });
        server_.start();
    }

    static std::string storyHtml() {
        std::string words;
        for (int i = 0; i < 12; ++i)
            words += "The harbour wall holds back the sea, and the boats rest behind it through the winter. ";
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Harbour Walls</title>"
               "<meta name=\"author\" content=\"Ada Quay\"></head><body><article><h1>Harbour Walls</h1>"
               "<p>" + words + "</p><p><img src=\"/img/a.png\" alt=\"first\"></p><h2>Stones</h2><p>" + words +
               "</p><p><img src=\"/img/b.png\" alt=\"second\"></p><p>" + words + "</p></article></body></html>";
    }

    // A picture of its own colour per name and shade.
    static std::string picture(const std::string& name, int shade) {
        return qbtest::solidPng(24, 16, static_cast<std::uint8_t>(name[0] * 2), static_cast<std::uint8_t>(shade), 90);
    }

    std::string url(const std::string& path) const { return server_.url(path); }
    std::atomic<int> hitsA{0};
    std::atomic<int> hitsB{0};

private:
    qbtest::LoopbackHttpServer server_;
};

}  // namespace apptest
