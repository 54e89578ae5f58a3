#pragma once

namespace qb::app {

class App;

// Downloads the current article's images on a job; the map and imagesReady are installed only
// while that article is still current. Nothing happens without a current article.
void jobImages(App& app);

}  // namespace qb::app
