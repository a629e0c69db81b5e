// The HUD as it was looked at and approved, at scales 1 and 2. The pictures
// are kept as PNG files beside this test (the exact premultiplied bytes the
// renderer makes, stored as they are) and, for the Windows build that reads
// no PNG, as hashes of those bytes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/strings.h"
#include "overlay/render.h"
#ifdef VANTOR_REFERENCE_DIR
#include "tools/png/png_file.h"
#endif

namespace vantor::overlay {
namespace {

HUD ReferenceHud() {
  return HUD{"Vantor \u00b7 ao vivo",
             "125:07h",
             {{"XP/h", "~2,35kk", "10 min: 1,98kk", Tone::kNeutral},
              {"Lucro/h", "-150k", "10 min: ~-99,99kk", Tone::kBad},
              {"Gasto/h", "~9.999", "10 min: 999k", Tone::kNeutral},
              {"Saldo", "~-99,99kk", "", Tone::kBad}},
             "XP/h dos \u00faltimos 10 min est\u00e1 45% abaixo da m\u00e9dia da hunt. A respawn "
             "pode estar disputada ou vazia.",
             Tone::kBad};
}

// FNV-1a over the size and the pixel bytes.
uint64_t Fnv(const Image& img) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (int v : {img.Width(), img.Height()}) {
    for (int i = 0; i < 4; ++i) add(static_cast<uint8_t>(v >> (8 * i)));
  }
  for (uint8_t b : img.Pixels()) add(b);
  return h;
}

struct Reference {
  int scale;
  uint64_t hash;
};
const Reference kReferences[] = {
    {1, 0x73480bd445fc0be2ull},
    {2, 0x8e25b72396705438ull},
};

TEST(RenderReferenceTest, MatchesTheApprovedPanels) {
  for (const auto& ref : kReferences) {
    SCOPED_TRACE(Format("scale %d", ref.scale));
    auto img = Render(ReferenceHud(), ref.scale);
    ASSERT_TRUE(img) << img.error().Message();
    EXPECT_EQ(Fnv(*img), ref.hash)
        << Format("rendered hash 0x%llxull", static_cast<unsigned long long>(Fnv(*img)));
#ifdef VANTOR_REFERENCE_DIR
    std::string path = Format("%s/hud_scale%d.png", VANTOR_REFERENCE_DIR, ref.scale);
    auto want = tools::ReadPng(path);
    if (!want) {
      // Made once by the renderer for a person to look at, then kept.
      ASSERT_TRUE(tools::WritePng(path, img->View()));
      FAIL() << "wrote " << path << ": look at it, then keep it";
    }
    EXPECT_EQ(Fnv(*want), ref.hash) << "the kept picture and its hash disagree";
    ASSERT_EQ(want->Width(), img->Width());
    ASSERT_EQ(want->Height(), img->Height());
    if (!std::equal(want->Pixels().begin(), want->Pixels().end(), img->Pixels().begin())) {
      std::string got = Format("%s/hud_scale%d.got.png", ::testing::TempDir().c_str(), ref.scale);
      (void)tools::WritePng(got, img->View());
      ADD_FAILURE() << "the panel differs from " << path << "; this rendering is in " << got;
    }
#endif
  }
}

}  // namespace
}  // namespace vantor::overlay
