// app/develop/develop_model_versions.cpp: versions (virtual copies) and snapshots of the open photo.
//
// Catalog calls run on the worker pool; each step comes back to the GUI
// thread before the next, so edits made in between are seen by the steps
// that read the recipe afterwards. Operations that leave or copy the
// version being edited write its pending edits first.
#include "app/develop/develop_model.h"
#include "app/develop/develop_model_inl.h"
#include "app/library/gui_gate.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

namespace {

// A catalog step's value or the error's description.
template <class T>
struct Step {
  // Empty exactly when the step failed; error then holds the exception's text.
  std::optional<T> value;
  std::string error;
};

// Turns an exception into a value, so a catalog error raised on a worker can be carried to the GUI
// thread and reported there. Only exceptions derived from std::exception are caught.
template <class T, class F>
Step<T> attempt(F&& f) {
  Step<T> s;
  try {
    s.value = f();
  } catch (const std::exception& e) {
    s.error = e.what();
  }
  return s;
}

// Strips spaces and tabs at both ends, not inside. For two spaces, "ab" and one space, b is 2 and
// the last kept index 3, so two characters remain. A string of blanks gives an empty one.
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

// Reloads the version and snapshot lists from the catalog. done is optional and runs on every
// path, also when there is no photo, so callers can chain on it.
void DevelopModel::refreshVersions(std::function<void()> done) {
  if (!catalog_ || !currentID_) {
    setVersionLists({}, std::nullopt, {});
    if (done) done();
    return;
  }
  struct Lists {
    std::vector<VersionInfo> versions;
    std::optional<VersionID> active;
    std::vector<SnapshotInfo> snapshots;
  };
  // The worker gets its own copies of the catalog handle and ids; model members are touched only
  // in the second callback.
  inBackground(
      [catalog = catalog_, id = *currentID_, active = activeVersionID_] {
        Lists l;
        // A failed read counts as an empty list here and is not reported.
        l.versions = attempt<std::vector<VersionInfo>>([&] { return catalog->versions(id); }).value.value_or(
            std::vector<VersionInfo>{});
        // The active version is chosen in three tries: the present one if still listed, else the
        // default, else the first. If version 7 was deleted and 3 and 5 remain with 5 the default,
        // 5 becomes active.
        for (const VersionInfo& v : l.versions) {
          if (active && v.id == *active) l.active = active;
        }
        for (const VersionInfo& v : l.versions) {
          if (!l.active && v.isDefault) l.active = v.id;
        }
        if (!l.active && !l.versions.empty()) l.active = l.versions.front().id;
        // Snapshots belong to a version, so they can be read only after the active one is settled.
        if (l.active) {
          l.snapshots = attempt<std::vector<SnapshotInfo>>([&] { return catalog->snapshots(*l.active); })
                            .value.value_or(std::vector<SnapshotInfo>{});
        }
        return l;
      },
      [this, done, photo = currentID_](Lists l) {
        // Another photo may have been opened during the read; the lists are then dropped, but done
        // still runs.
        if (currentID_ == photo) setVersionLists(std::move(l.versions), l.active, std::move(l.snapshots));
        if (done) done();
      });
}

void DevelopModel::newVirtualCopy(const std::string& name, std::function<void()> done) {
  if (!catalog_ || !currentID_ || !texture_) {
    if (done) done();
    return;
  }
  const ImageID photo = *currentID_;
  // The copy is made inside the catalog from a stored version, so pending edits must be written
  // first or the copy would lack them.
  saveNow([this, name, photo, done](std::optional<std::string> saveError) {
    auto fail = [this, done](const std::string& e) {
      reportFailure("Could not create a virtual copy: " + e);
      if (done) done();
    };
    if (saveError) return fail(*saveError);
    inBackground(
        [catalog = catalog_, photo, name, active = activeVersionID_] {
          return attempt<VersionID>([&] {
            // Called even when a version is active, so that the photo has a default version before
            // a copy is added; its id serves as the source only when none is active.
            const VersionID master = catalog->ensureDefaultVersion(photo);
            return catalog->createVirtualCopy(photo, name, active.value_or(master));
          });
        },
        [this, photo, done, fail](Step<VersionID> made) {
          if (!made.value) return fail(made.error);
          // The lists are reloaded before switching because the catalog returned only an id, while
          // switchVersion needs the VersionInfo found in versions_.
          refreshVersions([this, photo, done, id = *made.value] {
            auto finish = [this, photo, done] {
              if (onVersionsChanged) onVersionsChanged(photo);
              if (done) done();
            };
            for (const VersionInfo& v : versions_) {
              if (v.id == id) return switchVersion(v, finish);
            }
            // Reached when the new version is not in the list; the callbacks still run, without a
            // switch.
            finish();
          });
        });
  });
}

// Asking for the version already open is a quiet no-op that still calls done. Otherwise the edits
// are saved while the old version is still the active one, and a failed save stops the switch.
void DevelopModel::switchVersion(const VersionInfo& version, std::function<void()> done) {
  if ((activeVersionID_ && *activeVersionID_ == version.id) || !catalog_ || !currentID_) {
    if (done) done();
    return;
  }
  saveNow([this, version, done](std::optional<std::string> saveError) {
    if (saveError) {
      reportFailure("Could not switch version: " + *saveError);
      if (done) done();
      return;
    }
    switchVersionAfterSave(version, done);
  });
}

// Second half of switchVersion, run once the save has succeeded. Recipe and snapshots are read in
// one background step; only a failed recipe read stops the switch, while unreadable snapshots
// become an empty list.
void DevelopModel::switchVersionAfterSave(const VersionInfo& version, std::function<void()> done) {
  struct Read {
    Step<EditRecipe> recipe;
    std::vector<SnapshotInfo> snapshots;
  };
  inBackground(
      [catalog = catalog_, id = version.id] {
        Read r;
        r.recipe = attempt<EditRecipe>([&] { return catalog->versionRecipe(id); });
        r.snapshots = attempt<std::vector<SnapshotInfo>>([&] { return catalog->snapshots(id); })
                          .value.value_or(std::vector<SnapshotInfo>{});
        return r;
      },
      [this, version, done, photo = currentID_](Read r) {
        if (currentID_ != photo) {
          if (done) done();
          return;
        }
        // Nothing has been changed at this point, so on failure the old version simply stays open.
        if (!r.recipe.value) {
          reportFailure("Could not switch version: " + r.recipe.error);
          if (done) done();
          return;
        }
        // The active id moves before the recipe is restored, so whatever restoreRecipe sets off
        // already finds the new version. The new snapshots follow below.
        setVersionLists(versions_, version.id, snapshots_);
        // The undo steps hold recipes of the version being left; kept, an undo would bring them
        // into this one.
        setHistory({}, {});
        editBaseline_.reset();
        restoreRecipe(*r.recipe.value);
        setVersionLists(versions_, version.id, std::move(r.snapshots));
        if (done) done();
      });
}

void DevelopModel::makeDefaultVersion(const VersionInfo& version, std::function<void()> done) {
  if (!catalog_ || !currentID_) {
    if (done) done();
    return;
  }
  const ImageID photo = *currentID_;
  inBackground(
      [catalog = catalog_, id = version.id] {
        return attempt<bool>([&] {
                 catalog->makeDefaultVersion(id);
                 return true;
               })
            .value.has_value();
      },
      [this, photo, done](bool) {
        // The lists are reloaded whether or not the catalog call succeeded, so they show what the
        // catalog actually holds.
        refreshVersions([this, photo, done] {
          if (onVersionsChanged) onVersionsChanged(photo);
          if (done) done();
        });
      });
}

void DevelopModel::deleteVersion(const VersionInfo& version, std::function<void()> done) {
  if (!catalog_ || !currentID_) {
    if (done) done();
    return;
  }
  const ImageID photo = *currentID_;
  // Copies the VersionInfo, since this may run long after the caller's reference is gone.
  auto remove = [this, version, photo, done] {
    inBackground(
        [catalog = catalog_, id = version.id] {
          return attempt<bool>([&] {
            catalog->deleteVersion(id);
            return true;
          });
        },
        [this, photo, done](Step<bool> deleted) {
          if (!deleted.value) {
            reportFailure("Could not delete that version: " + deleted.error);
            if (done) done();
            return;
          }
          refreshVersions([this, photo, done] {
            if (onVersionsChanged) onVersionsChanged(photo);
            if (done) done();
          });
        });
  };
  if (activeVersionID_ && *activeVersionID_ == version.id) {
    // The active version needs a successor to switch to. The first pass looks for the default
    // among the others; the second takes the first other one only if none was found. With 3, 4 and
    // 5 listed, 4 active and 5 the default, 5 is chosen.
    const VersionInfo* other = nullptr;
    for (const VersionInfo& v : versions_) {
      if (v.id != version.id && v.isDefault && !other) other = &v;
    }
    for (const VersionInfo& v : versions_) {
      if (v.id != version.id && !other) other = &v;
    }
    if (other) return switchVersion(*other, remove);
  }
  // Reached when the version is not the active one or no other is listed.
  remove();
}

void DevelopModel::takeSnapshot(const std::string& name, std::function<void()> done) {
  if (!catalog_ || !currentID_ || !texture_) {
    if (done) done();
    return;
  }
  const ImageID photo = *currentID_;
  const std::string cleanName = trimmed(name);
  saveNow([this, photo, cleanName, done](std::optional<std::string> saveError) {
    auto fail = [this, done](const std::string& e) {
      reportFailure("Could not take a snapshot: " + e);
      if (done) done();
    };
    if (saveError) return fail(*saveError);
    inBackground(
        [catalog = catalog_, photo, active = activeVersionID_] {
          // A snapshot hangs on a version, so a photo without an active one gets its default
          // version here.
          return attempt<VersionID>([&] { return active ? *active : catalog->ensureDefaultVersion(photo); });
        },
        [this, photo, cleanName, done, fail](Step<VersionID> version) {
          if (!version.value) return fail(version.error);
          // That version may have been settled only in the step before, so it is recorded as
          // active, unless another photo is open by now.
          if (currentID_ == photo) setVersionLists(versions_, *version.value, snapshots_);
          inBackground(
              [catalog = catalog_, id = *version.value, cleanName, recipe = recipe_] {
                return attempt<SnapshotID>([&] { return catalog->addSnapshot(id, cleanName, recipe); });
              },
              [this, photo, done, fail](Step<SnapshotID> added) {
                if (!added.value) return fail(added.error);
                refreshVersions([this, photo, done] {
                  if (onVersionsChanged) onVersionsChanged(photo);
                  if (done) done();
                });
              });
        });
  });
}

void DevelopModel::restoreSnapshot(const SnapshotInfo& snapshot, std::function<void()> done) {
  if (!catalog_) {
    if (done) done();
    return;
  }
  inBackground(
      [catalog = catalog_, id = snapshot.id] {
        return attempt<EditRecipe>([&] { return catalog->snapshotRecipe(id); });
      },
      [this, done](Step<EditRecipe> r) {
        if (!r.value) {
          reportFailure("Could not apply that snapshot: " + r.error);
        } else {
          // The snapshot replaces the whole recipe as an ordinary edit; unlike a version switch,
          // the active version stays and the history is not cleared here.
          editRecipe([&](EditRecipe& e) { e = *r.value; });
        }
        if (done) done();
      });
}

void DevelopModel::deleteSnapshot(const SnapshotInfo& snapshot, std::function<void()> done) {
  if (!catalog_) {
    if (done) done();
    return;
  }
  inBackground(
      [catalog = catalog_, id = snapshot.id] {
        return attempt<bool>([&] {
          catalog->deleteSnapshot(id);
          return true;
        });
      },
      [this, done](Step<bool>) { refreshVersions(done); });
}

}  // namespace zelto
