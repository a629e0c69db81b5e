// Tesseract inside this process through its C++ API, for a fair comparison
// with our reader: the model is loaded once, then each image is recognised
// alone and timed alone (setting the image, recognising, taking the text;
// reading the PNG file is left out).
// Usage: tesseract_inprocess PSM IMAGE.png...
// Prints one line per image: microseconds, a tab, the text on one line.
#include <tesseract/baseapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tools/png/png_file.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tesseract_inprocess PSM IMAGE.png...\n");
    return 2;
  }
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0) {
    std::fprintf(stderr, "tesseract: cannot load the eng model\n");
    return 1;
  }
  api.SetPageSegMode(static_cast<tesseract::PageSegMode>(std::stoi(argv[1])));
  api.SetVariable("tessedit_char_whitelist", "0123456789,:");
  for (int i = 2; i < argc; ++i) {
    auto img = vantor::tools::ReadPng(argv[i]);
    if (!img) {
      std::fprintf(stderr, "%s\n", img.error().Message().c_str());
      return 1;
    }
    auto start = std::chrono::steady_clock::now();
    api.SetImage(img->Pixels().data(), img->Width(), img->Height(), 4,
                 static_cast<int>(img->Stride()));
    char* text = api.GetUTF8Text();
    auto us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start);
    std::string line = text ? text : "";
    delete[] text;
    for (char& c : line) {
      if (c == '\n' || c == '\t') c = ' ';
    }
    std::printf("%.1f\t%s\n", us.count(), line.c_str());
  }
  api.End();
  return 0;
}
