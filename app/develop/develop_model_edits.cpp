// app/develop/develop_model_edits.cpp: automatic edits, presets, copying settings,
// camera profiles and automatic upright.
#include <algorithm>
#include <cmath>

#include "app/develop/develop_gpu.h"
#include "app/develop/develop_model.h"
#include "app/develop/develop_model_inl.h"
#include "app/library/gui_gate.h"
#include "platform/dispatch/worker_pool.h"
#include "presets/recipe_sections.h"
#include "raw/raw_decoder.h"
#include "recipe/auto_tone.h"
#include "recipe/upright_estimator.h"

namespace zelto {

// ---- automatic edits ---------------------------------------------------------------

void DevelopModel::magicEdit(std::function<void(bool)> done) {
  auto g = gpu();
  // The message is given just for a photo still loading. The other refusals below, such as a run
  // already in progress, report false through done without a message.
  if (g && !texture_ && isLoading_ && currentID_) {
    // It measures the decoded photo, which is not in yet.
    reportFailure("Magic needs the photo: " + fileNameOfCurrent() + " is still loading. Try again once it shows.");
  }
  if (!g || !texture_ || isMagicWorking_) {
    if (done) done(false);
    return;
  }
  isMagicWorking_ = true;
  emit toolsChanged();
  EditRecipe analysis;  // framed as drawn: nothing from outside the photo is measured
  // Apart from geometry the analysis recipe keeps its defaults, so the measurement does not depend
  // on the tone settings already made and a second run does not build on the first.
  analysis.geometry = recipe_.geometry.onPhoto(texture_.texture->width(), texture_.texture->height());
  const SourceTexture& source = proxy_ ? proxy_ : texture_;
  inBackground([g, t = source.texture, analysis] { return computeHistogram(*g, t, analysis); },
               [this, done, photo = currentID_](std::optional<Histogram> h) {
                 bool applied = false;
                 // The photo may have been changed or closed while the histogram was computed; its
                 // values must not land on another photo's recipe.
                 if (h && texture_ && currentID_ == photo) {
                   const AutoEdit::Suggestion s =
                       AutoEdit::suggestion(h->luma, h->highlightClipFraction, h->shadowClipFraction);
                   // Starting from the recipe as it is now keeps crop, masks and edits made during
                   // the analysis. Seven tone and colour values are replaced outright, not added
                   // to.
                   EditRecipe next = recipe_;
                   next.exposure = s.exposure;
                   next.tone.contrast = s.contrast;
                   next.tone.highlights = s.highlights;
                   next.tone.shadows = s.shadows;
                   next.tone.whites = s.whites;
                   next.tone.blacks = s.blacks;
                   next.color.vibrance = s.vibrance;
                   // If the suggestion equals the present settings, no undo step is made and done
                   // receives false.
                   if (next != recipe_) {
                     pushUndo(recipe_);
                     setRecipe(next);
                     applied = true;
                   }
                 }
                 // The flag is cleared on success and failure alike, and before done runs, so the
                 // callback may start another run.
                 isMagicWorking_ = false;
                 emit toolsChanged();
                 if (done) done(applied);
               });
}

void DevelopModel::autoNoiseReduction(const std::filesystem::path& file, std::function<void()> done) {
  inBackground(
      [decoder = options_.decoder, file]() -> std::optional<std::int64_t> {
        try {
          const float iso = decoder->metadata(file).iso;
          // Zero, negative or unreadable ISO all become an empty value, which the suggestion
          // accepts as unknown. A usable one is rounded to a whole number, for example 399.6 to
          // 400.
          if (iso > 0) return std::llround(iso);
        } catch (const std::exception&) {
          // Unreadable metadata counts as an unknown ISO.
        }
        return std::nullopt;
      },
      [this, done](std::optional<std::int64_t> iso) {
        const auto [luma, chroma] = AutoNoiseReduction::suggestion(iso);
        editRecipe([&](EditRecipe& r) {
          r.detail.lumaNoiseReduction = luma;
          r.detail.chromaNoiseReduction = chroma;
        });
        if (done) done();
      });
}

// ---- presets and copying -------------------------------------------------------------

void DevelopModel::setHoverRecipe(std::optional<EditRecipe> r) {
  // An empty value ends the preview. Equal values return early, so repeated hover events do not
  // cause another render and histogram.
  if (r == hoverRecipe_) return;
  hoverRecipe_ = std::move(r);
  changed();
  scheduleHistogram();
}

void DevelopModel::applyPreset(const DevelopPreset& preset, double strength) {
  // The preview is ended first, so what shows afterwards is the edited recipe and not the hovered
  // one.
  setHoverRecipe(std::nullopt);
  // The blend is worked out from the current recipe before the edit starts, then assigned as a
  // whole, which makes it a single edit.
  const EditRecipe blended = blendPreset(recipe_, preset.recipe, preset.scope, strength);
  editRecipe([&](EditRecipe& r) { r = blended; });
}

void DevelopModel::copySettings(PresetScope scope) {
  if (!recipeKnown()) {
    // The photo's own recipe once it is read, never the placeholder shown until then.
    return whenRecipeKnown([this, scope, photo = currentID_, name = fileNameOfCurrent()] {
      if (currentID_ == photo) return copySettings(scope);
      reportFailure("Settings of " + name + " not copied: it was left before its saved edits were read");
    });
  }
  // The whole recipe is kept together with the scope. The scope takes effect when pasting, where
  // it selects the sections that are copied.
  clipboard_ = recipe_;
  clipboardScope_ = scope;
  emit clipboardChanged();
}

void DevelopModel::setShowCopySheet(bool v) {
  if (v == showCopySheet_) return;
  showCopySheet_ = v;
  emit clipboardChanged();
}

void DevelopModel::pasteSettings() {
  if (!clipboard_) return;
  if (!recipeKnown()) {
    // Onto the photo's own recipe, once it is read.
    return whenRecipeKnown([this, photo = currentID_, name = fileNameOfCurrent()] {
      if (currentID_ == photo) return pasteSettings();
      reportFailure("Settings not pasted to " + name + ": it was left before its saved edits were read");
    });
  }
  // Sections outside the scope keep the values of the current recipe, and masks in scope replace
  // the existing ones instead of joining them.
  const EditRecipe pasted = copyRecipeSections(clipboardScope_, *clipboard_, recipe_, MaskApplication::replace);
  editRecipe([&](EditRecipe& r) { r = pasted; });
}

void DevelopModel::pasteToPhotos(const std::vector<ImageID>& ids, std::function<void()> done) {
  if (!clipboard_) {
    if (done) done();
    return;
  }
  // The open photo's recipe first: a paste made while it is read lands on it.
  if (!recipeKnown()) return whenRecipeKnown([this, ids, done] { pasteToPhotos(ids, done); });
  // The open photo gets the paste with undo through the normal save path;
  // the others are written through the store. A listed photo the user
  // opens while the writes run is written too, and once they are done it
  // also gets the paste in the editor, so that its next save keeps it.
  const std::optional<ImageID> open = currentID_;
  std::vector<ImageID> others;
  for (ImageID id : ids) {
    if (id != open) others.push_back(id);
  }
  // A shorter list means the open photo was filtered out of it. With ids 3, 5 and 8 and photo 5
  // open, others holds 3 and 8, and 2 differs from 3. With no photo open nothing is filtered and
  // this is false.
  const bool openListed = open && others.size() != ids.size();
  inBackground(
      [store = store_, scope = clipboardScope_, clip = *clipboard_, others] {
        int failures = 0;
        for (ImageID id : others) {
          std::optional<EditRecipe> base;
          try {
            // A recipe that cannot be read is counted and skipped, because writing onto defaults
            // would destroy the edits it holds. An empty result without an exception is different:
            // that photo has no saved recipe and starts from the default one.
            base = store->load(id);
          } catch (const std::exception&) {
            ++failures;
            continue;
          }
          try {
            store->save(copyRecipeSections(scope, clip, base.value_or(EditRecipe::defaultRecipe()),
                                           MaskApplication::replace),
                        id);
          } catch (const std::exception&) {
            // A failed write does not stop the loop. If one of four photos fails to load and
            // another to save, the remaining two are still written and the message reports 2.
            ++failures;
          }
        }
        return failures;
      },
      [this, done, others, scope = clipboardScope_, clip = *clipboard_](int failures) {
        if (currentID_ && std::find(others.begin(), others.end(), *currentID_) != others.end()) {
          whenRecipeKnown([this, photo = *currentID_, scope, clip] {
            // Waiting for the recipe gives the user time to move on, so the photo is checked
            // again. The captured clip and scope are used because the clipboard may hold something
            // else by now.
            if (!canEdit() || currentID_ != photo) return;
            const EditRecipe pasted = copyRecipeSections(scope, clip, recipe_, MaskApplication::replace);
            editRecipe([&](EditRecipe& r) { r = pasted; });
          });
        }
        if (failures > 0) reportFailure("Could not paste settings to " + std::to_string(failures) + " image(s)");
        if (done) done();
      });
  // This does not wait for the writes to the other photos; done still fires after those.
  if (openListed && currentID_ == open) pasteSettings();
}

// ---- camera profiles ------------------------------------------------------------------

void DevelopModel::reloadUserProfiles(std::function<void()> done) {
  inBackground([profiles = *profileStore_] { return profiles.list(); },
               [this, done](std::vector<ProfileStore::Entry> list) {
                 // The signal is sent just when the list differs, while done runs either way so
                 // that a caller waiting for the reload always continues.
                 if (list != userProfiles_) {
                   userProfiles_ = std::move(list);
                   emit profilesChanged();
                 }
                 if (done) done();
               });
}

void DevelopModel::importProfile(const std::filesystem::path& file, std::function<void()> done) {
  // An entry means success; without one, error holds the text of the exception. Exceptions are
  // turned into this value on the worker, so the completion has a plain result to branch on.
  struct Imported {
    std::optional<ProfileStore::Entry> entry;
    std::string error;
  };
  inBackground(
      [profiles = *profileStore_, file] {
        Imported out;
        try {
          out.entry = profiles.importProfile(file);
        } catch (const std::exception& e) {
          out.error = e.what();
        }
        return out;
      },
      [this, done](Imported out) {
        if (!out.entry) {
          reportFailure("Could not import that profile: " + out.error);
          if (done) done();
          return;
        }
        // The engine reloads its profiles before the edit below refers to the new one, so that a
        // render started by that edit can find it.
        if (auto e = engine()) e->reloadProfiles();
        // done is handed on to the list reload and is called when that completes, not at the end
        // of this callback.
        reloadUserProfiles(done);
        editRecipe([&](EditRecipe& r) {
          r.profile.name = out.entry->name;
          r.profile.source = ProfileSource{ProfileSource::Kind::user, out.entry->id};
        });
        setStatus("Imported camera profile \u201c" + out.entry->name + "\u201d.");
      });
}

// ---- automatic upright --------------------------------------------------------------------

void DevelopModel::setUprightState(UprightState s) {
  if (s == uprightState_) return;
  uprightState_ = std::move(s);
  emit uprightStateChanged();
}

void DevelopModel::autoUpright(UprightMode mode, std::function<void(bool)> done) {
  auto g = gpu();
  // The analyzing state doubles as the busy flag: a second call during a run is refused with false
  // and leaves the first undisturbed.
  if (!g || !texture_ || uprightState_.kind == UprightState::Kind::analyzing) {
    if (done) done(false);
    return;
  }
  setUprightState(UprightState::analyzing(mode));
  // The two fields tell apart the failures reported below: rendered is false when no pixels came
  // back, while rendered with no outcome means the picture gave the estimator too little to work
  // with.
  struct Analysis {
    bool rendered = false;
    std::optional<UprightOutcome> outcome;
  };
  inBackground(
      [g, t = texture_.texture, mode] {
        Analysis a;
        auto pixels = renderForAnalysis(*g->engine, t, 640);
        if (!pixels) return a;
        a.rendered = true;
        const std::vector<float> luma = rgbaLuminance(pixels->rgba, pixels->width, pixels->height);
        a.outcome = analyzeUpright(luma, pixels->width, pixels->height, mode);
        return a;
      },
      [this, done, mode, photo = currentID_, sourceID = texture_.id](Analysis a) {
        // The result belongs to the photo it was measured on: another photo
        // opened meanwhile, or a closed one, gets nothing and the state
        // does not stay "analysing".
        if (!texture_ || currentID_ != photo || texture_.id != sourceID) {
          setUprightState({});
          if (done) done(false);
          return;
        }
        if (!a.rendered) {
          setUprightState(UprightState::failed("Could not render the photo for analysis."));
        } else if (!a.outcome) {
          setUprightState(UprightState::failed("Not enough straight lines to correct this photo."));
        } else {
          applyUpright(*a.outcome, mode);
        }
        // True means an outcome was found, even when applying it left the recipe as it was.
        if (done) done(a.rendered && a.outcome);
      });
}

void DevelopModel::applyUpright(const UprightOutcome& outcome, UprightMode mode) {
  // The crop is brought onto the photo before the comparison, so the check sees exactly the recipe
  // that would be set.
  const EditRecipe next = withCropOnPhoto(uprightRecipe(recipe_, outcome, mode));
  if (next == recipe_) {
    setUprightState(UprightState::applied("Already upright (" + outcome.method + ")."));
    return;
  }
  // The undo step must hold the recipe from before the correction, so it is pushed before
  // setRecipe. The status text after it reads recipe_ again and therefore describes the corrected
  // values.
  pushUndo(recipe_);
  setRecipe(next);
  setUprightState(UprightState::applied(uprightAppliedText(recipe_, mode, outcome.method)));
}

void DevelopModel::resetPerspective() {
  editRecipe([](EditRecipe& r) { r.geometry.perspective = Perspective{}; });
  // The state is reset along with the values, so a message about an applied correction does not
  // remain after it has been removed.
  setUprightState({});
}

EditRecipe DevelopModel::withCropOnPhoto(EditRecipe r) const {
  // Without a texture the photo's size is unknown, so the recipe is returned unchanged.
  if (!texture_) return r;
  r.geometry = r.geometry.onPhoto(texture_.texture->width(), texture_.texture->height());
  return r;
}

void DevelopModel::fitCropToFrame() {
  if (!texture_) return;
  // The crop is computed from the full texture's size, not the proxy's, and before the edit, which
  // then changes no other field.
  const CropRect crop = recipe_.geometry.fittedCrop(texture_.texture->width(), texture_.texture->height());
  editRecipe([&](EditRecipe& r) { r.geometry.crop = crop; });
}

}  // namespace zelto
