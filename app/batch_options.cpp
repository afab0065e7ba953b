// Tessaly: the command line of tessaly-batch.
#include "app/batch_options.h"

#include <cstdlib>

#include "app/main_form.h"

namespace tessaly {

// Returns the same static literal on every call. The compression defaults it names (80, 5, 256)
// are the value_or fallbacks that ApplyBatchOptions uses.
const char* BatchUsage() {
  return "usage: tessaly-batch [OPTIONS] PATH...   files are added as by Add File, folders as by Add Folder\n"
         "  -s, --size WxH        custom size; required unless --preset\n"
         "      --preset N        size list entry 1..19\n"
         "  -k, --keep-ratio      keep the aspect ratio\n"
         "      --style crop|border\n"
         "      --smooth          smoothing filter\n"
         "      --upright         turn photos by their orientation tag first\n"
         "      --fast            fast scaling (lower quality): large JPEGs decoded reduced\n"
         "      --no-enlarge      leave photos smaller than the target alone\n"
         "      --max-kb N        limit each file to under N kilobytes\n"
         "  -f, --format EXT      convert to bmp, jpg, png, gif, tif, pcx, tga, dcx, ico,\n"
         "                        webp or avif\n"
         "      --quality Q       JPEG quality   } any of these turns on compression;\n"
         "      --png-level L     PNG level      } an unset one keeps the I/O default\n"
         "      --gif-colors N    GIF colours    } (80, 5, 256)\n"
         "                        (--quality sets WebP and AVIF quality too)\n"
         "  -o, --out DIR         output folder (default: each photo's own folder)\n"
         "      --name original|size|postfix\n"
         "      --postfix TEXT\n"
         "      --no-backup       do not copy sources to backup/\n"
         "  -q, --quiet\n"
         "      --json            one JSON object per photo line instead of words\n"
         "      --dry-run         print what each photo would become; write nothing\n"
         "      --exists replace|skip|number\n"
         "                        an output that names an existing file (default replace)\n"
         "  -h, --help, --version\n";
}

namespace {

// Accepts only ASCII digits, with no sign or spaces. The nine-character cap keeps std::atoi below
// INT_MAX, since the largest is 999999999. `value` is written even when it falls outside [low,
// high], and false is returned then. "0800" gives 800; "", "12a" and "-5" fail.
bool WholeNumber(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::atoi(text.c_str());
  return value >= low && value <= high;
}

}  // namespace

// Reads the arguments once, left to right, so a repeated option overrides the earlier one. It
// stops at the first error with its message in `error`. Fields parsed before that error stay set
// in `o`.
bool ParseBatchOptions(const std::vector<std::string>& args, TBatchOptions& o, std::string& error) {
  bool size_given = false;
  bool name_given = false;
  bool postfix_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as this option's value and advances `i` past it. It fails when the
    // option is the last argument, using the option's own spelling in the message.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    int n = 0;
    if (a == "-h" || a == "--help") {
      o.Help = true;
    } else if (a == "--version") {
      o.Version = true;
    } else if (a == "-s" || a == "--size") {
      if (!value(v)) return false;
      // The first 'x' or 'X' splits the text. "800x600" gives 800 and 600, while "800x600x2" fails
      // because "600x2" is not a whole number. Width and Height keep the texts as typed, so "0800"
      // stays "0800".
      const size_t x = v.find_first_of("xX");
      int w = 0, h = 0;
      if (x == std::string::npos || !WholeNumber(v.substr(0, x), 1, 999999999, w) ||
          !WholeNumber(v.substr(x + 1), 1, 999999999, h)) {
        error = "--size takes WIDTHxHEIGHT, each at least 1, for example 800x600";
        return false;
      }
      o.Width = v.substr(0, x);
      o.Height = v.substr(x + 1);
      size_given = true;
    } else if (a == "--preset") {
      if (!value(v)) return false;
      // Parses straight into o.Preset, which may hold an out-of-range number when this fails; the
      // parse is rejected then anyway.
      if (!WholeNumber(v, 1, 19, o.Preset)) {
        error = "--preset takes a number from 1 to 19";
        return false;
      }
      size_given = true;
    } else if (a == "-k" || a == "--keep-ratio") {
      o.KeepRatio = true;
    } else if (a == "--style") {
      if (!value(v)) return false;
      if (v != "crop" && v != "border") {
        error = "--style takes crop or border";
        return false;
      }
      o.Style = v == "crop" ? 0 : 1;
    } else if (a == "--smooth") {
      o.Smooth = true;
    } else if (a == "--upright") {
      o.Upright = true;
    } else if (a == "--fast") {
      o.Fast = true;
    } else if (a == "--no-enlarge") {
      o.NoEnlarge = true;
    } else if (a == "--max-kb") {
      if (!value(v)) return false;
      // 0 is accepted here. MaxKB keeps the text, not `n`.
      if (!WholeNumber(v, 0, 999999999, n)) {
        error = "--max-kb takes a whole number of kilobytes";
        return false;
      }
      o.MaxKB = v;
    } else if (a == "-f" || a == "--format") {
      if (!value(v)) return false;
      bool known = false;
      // Each kOutputFormats entry is compared after dropping its first two characters.
      // ApplyBatchOptions later selects the format with "*." put in front.
      for (const char* format : kOutputFormats) known = known || v == std::string(format).substr(2);
      if (!known) {
        error = "--format takes one of bmp, jpg, png, gif, tif, pcx, tga, dcx, ico, webp, avif";
        return false;
      }
      o.Format = v;
    } else if (a == "--quality") {
      if (!value(v)) return false;
      if (!WholeNumber(v, 0, 100, n)) {
        error = "--quality takes a number from 0 to 100";
        return false;
      }
      o.Quality = n;
    } else if (a == "--png-level") {
      if (!value(v)) return false;
      if (!WholeNumber(v, 0, 9, n)) {
        error = "--png-level takes a number from 0 to 9";
        return false;
      }
      o.PngLevel = n;
    } else if (a == "--gif-colors") {
      if (!value(v)) return false;
      // n & (n - 1) is zero only for powers of two, so 2..256 narrows to the eight listed counts.
      // 48 gives 48 & 47 = 32 and is rejected.
      if (!WholeNumber(v, 2, 256, n) || (n & (n - 1)) != 0) {
        error = "--gif-colors takes 2, 4, 8, 16, 32, 64, 128 or 256";
        return false;
      }
      o.GifColors = n;
    } else if (a == "-o" || a == "--out") {
      if (!value(v)) return false;
      o.OutDir = v;
    } else if (a == "--name") {
      if (!value(v)) return false;
      name_given = true;
      if (v == "original") o.NameScheme = 0;
      else if (v == "size") o.NameScheme = 1;
      else if (v == "postfix") o.NameScheme = 2;
      else {
        error = "--name takes original, size or postfix";
        return false;
      }
    } else if (a == "--postfix") {
      if (!value(v)) return false;
      o.Postfix = v;
      postfix_given = true;
    } else if (a == "--no-backup") {
      o.Backup = false;
    } else if (a == "-q" || a == "--quiet") {
      o.Quiet = true;
    } else if (a == "--json") {
      o.Json = true;
    } else if (a == "--dry-run") {
      o.DryRun = true;
    } else if (a == "--exists") {
      if (!value(v)) return false;
      if (v != "replace" && v != "skip" && v != "number") {
        error = "--exists takes replace, skip or number";
        return false;
      }
      o.Exists = v;
    } else if (a == "--") {
      // After "--", every remaining argument is a path, even one starting with '-'.
      o.Paths.insert(o.Paths.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      error = "unknown option " + a;
      return false;
    } else {
      o.Paths.push_back(a);
    }
  }
  // Help or version ends the checks, so "--help" alone succeeds without a size or a path.
  if (o.Help || o.Version) return true;
  // A postfix alone asks for the postfix scheme.
  if (postfix_given && !name_given) o.NameScheme = 2;
  // --preset counts as a size too; when both are given, ApplyBatchOptions lets the preset win.
  if (!size_given) {
    error = "give a size with --size WxH or --preset N";
    return false;
  }
  if (o.Paths.empty()) {
    error = "give at least one photo or folder";
    return false;
  }
  return true;
}

// Each notify call (ZoomSizeChanged, KeepZoomClicked, FileSizeClicked, FilenameChanged) comes
// after the controls it follows have been set from the options.
void ApplyBatchOptions(const TBatchOptions& o, TMainForm& form) {
  TWizardControls& c = form.Controls();
  // Entry 0 of the size list is the custom size, where the typed width and height apply. With a
  // preset, any --size texts are left unused.
  if (o.Preset > 0) {
    c.CmbZoomSize.Select(o.Preset);
  } else {
    c.CmbZoomSize.Select(0);
    if (o.Width) c.EdtWidth.Text = *o.Width;
    if (o.Height) c.EdtHeight.Text = *o.Height;
  }
  c.ZoomSizeChanged();
  c.ChkKeepZoom.Checked = o.KeepRatio;
  c.KeepZoomClicked();
  c.GrpStyle.ItemIndex = o.Style;
  c.ChkAntialias.Checked = o.Smooth;
  c.ChkUpright.Checked = o.Upright;
  c.ChkFast.Checked = o.Fast;
  c.ChkNoZoomSmall.Checked = o.NoEnlarge;
  // Without --max-kb the box is unchecked and EdtLessThan keeps its earlier text.
  c.ChkFileSize.Checked = o.MaxKB.has_value();
  if (o.MaxKB) c.EdtLessThan.Text = *o.MaxKB;
  c.FileSizeClicked();
  c.ChooseConvertFormat(o.Format.has_value());
  if (o.Format) c.CmbFormat.SelectText("*." + *o.Format);
  // An optional tests true when it holds a value, even 0. So "--png-level 0" turns compression on
  // with level 0, quality 80 and 256 colours.
  const bool compress = o.Quality || o.PngLevel || o.GifColors;
  c.ChkCompress.Checked = compress;
  form.FJpegQuality = o.Quality.value_or(80);
  form.FPngLevel = o.PngLevel.value_or(5);
  form.FGifColors = o.GifColors.value_or(256);
  c.ChooseOutputFolder(o.OutDir.has_value());
  // Without --out, the folder text is cleared and each photo's own folder is chosen.
  c.EdtPath.Text = o.OutDir.value_or("");
  // Selects the filename entry by index: 0 original, 1 size, 2 postfix, as set by --name or
  // implied by --postfix.
  c.CmbFilename.Select(o.NameScheme);
  c.FilenameChanged();
  c.EdtPostfix.Text = o.Postfix;
  c.ChkBackup.Checked = o.Backup;
  // Any text other than "skip" or "number" maps to replace; the parser lets through only those two
  // and "replace".
  form.FOutputExists = o.Exists == "skip"     ? TOutputExists::kSkip
                       : o.Exists == "number" ? TOutputExists::kNumber
                                              : TOutputExists::kReplace;
}

}  // namespace tessaly
