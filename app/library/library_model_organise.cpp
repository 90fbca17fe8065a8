// Keywords, collections, smart collections and collection sets.
#include "app/library/library_model.h"
#include "platform/core/uuid.h"

namespace zelto {

// Edits the catalog's keywords and collections through background jobs whose callbacks bring the
// model up to date. The jobs capture copies of their arguments, since they run after the call has
// returned. Most collection writes end in afterCollectionWrite, which shows the error or refreshes
// the model; creating a smart collection also moves the scope to it. Editing a smart collection
// takes two trips: the rules are read and put into an editor request, and a later save writes them
// back.
void LibraryModel::setSmartEditor(std::optional<SmartEditorRequest> r) {
  if (smartEditor_ == r) return;
  smartEditor_ = std::move(r);
  emit smartEditorChanged();
}

void LibraryModel::reloadKeywordTree() {
  inBackground([](CatalogStore& s) { return KeywordItem::fromNodes(s.keywordTree()); },
               [this](Outcome<std::vector<KeywordItem>> o) {
                 // A failed read keeps the old tree without a message, and an equal tree emits
                 // nothing, so views are not rebuilt for no change.
                 if (!o.ok() || keywordTree_ == *o.value) return;
                 keywordTree_ = std::move(*o.value);
                 emit keywordTreeChanged();
               });
}

void LibraryModel::updateCatalogKeywords(const KeywordEdit& edit, const std::vector<ImageID>& ids) {
  if (ids.empty()) return;
  if (edit.appendKeywords.empty() && edit.removeKeywords.empty() && !edit.clearKeywords) return;
  inBackground(
      [edit, ids](CatalogStore& s) {
        // Additions go in before removals, so a keyword named in both lists ends up unassigned:
        // appending and removing "Trips" in one edit leaves the photos without it.
        if (!edit.appendKeywords.empty()) s.addKeywords(edit.appendKeywords, ids);
        std::vector<KeywordID> found;
        for (const std::string& path : edit.removeKeywords) {
          // A path the catalog does not know is skipped, so removing "Trips" and an unknown
          // "Nowhere" still unassigns "Trips".
          if (auto k = s.findKeyword(path)) found.push_back(*k);
        }
        if (!found.empty()) s.unassignKeywords(found, ids);
        return true;
      },
      [this](Outcome<bool> o) {
        if (!o.ok()) return setErrorMessage("Could not update catalog keywords: " + o.error);
        reloadKeywordTree();
      });
}

// The shared end of collection writes. With an empty prefix the message is the store's error text
// alone.
void LibraryModel::afterCollectionWrite(const std::string& prefix, Outcome<bool> o) {
  if (!o.ok()) return setErrorMessage(prefix + o.error);
  refreshAfterExternalChange();
}

void LibraryModel::createSmartCollectionFromFilter(const std::string& name) {
  const std::string trimmed = trimSpacesAndTabs(name);
  if (trimmed.empty()) return;
  // The rules are taken from the filter as it stands now; changing the filter before the job runs
  // does not alter the new collection.
  const SmartRuleGroup rules = smartRulesFromFilter(list_);
  inBackground([trimmed, rules](CatalogStore& s) { return s.createSmartCollection(trimmed, rules); },
               [this](Outcome<CollectionID> o) {
                 if (!o.ok()) return setErrorMessage("Could not create smart collection: " + o.error);
                 refreshAfterExternalChange();
                 // The scope can move only here, because the id does not exist until the store has
                 // created the collection.
                 setScope(LibraryScope::collection(*o.value));
               });
}

void LibraryModel::editSmartCollection(CollectionID id, const std::string& name) {
  inBackground([id](CatalogStore& s) { return s.smartRules(id); },
               [this, id, name](Outcome<SmartRuleGroup> o) {
                 // On a failed read the editor request is left as it was, so the editor is not
                 // opened with empty rules.
                 if (!o.ok()) return setErrorMessage("Could not read the rules: " + o.error);
                 setSmartEditor(SmartEditorRequest{newUUIDString(), id, name, *o.value});
               });
}

void LibraryModel::saveSmartCollection(std::optional<CollectionID> id, const std::string& name,
                                       const SmartRuleGroup& rules) {
  const std::string trimmed = trimSpacesAndTabs(name);
  if (trimmed.empty()) return;
  const std::string prefix = "Could not save the smart collection: ";
  // Without an id this makes a new collection and shows it. With one, the rules and the name of
  // the existing collection are written in a single job and the scope stays where it is.
  if (!id) {
    inBackground([trimmed, rules](CatalogStore& s) { return s.createSmartCollection(trimmed, rules); },
                 [this, prefix](Outcome<CollectionID> o) {
                   if (!o.ok()) return setErrorMessage(prefix + o.error);
                   refreshAfterExternalChange();
                   setScope(LibraryScope::collection(*o.value));
                 });
    return;
  }
  inBackground(
      [id = *id, trimmed, rules](CatalogStore& s) {
        s.updateSmartRules(id, rules);
        s.renameCollection(id, trimmed);
        return true;
      },
      [this, prefix](Outcome<bool> o) { afterCollectionWrite(prefix, std::move(o)); });
}

void LibraryModel::createSet(const std::string& name, std::optional<CollectionID> parent) {
  const std::string trimmed = trimSpacesAndTabs(name);
  if (trimmed.empty()) return;
  inBackground(
      [trimmed, parent](CatalogStore& s) {
        s.createCollectionSet(trimmed, parent);
        return true;
      },
      [this](Outcome<bool> o) { afterCollectionWrite("Could not create set: ", std::move(o)); });
}

void LibraryModel::createCollection(const std::string& name, const std::vector<ImageID>& ids) {
  // Only spaces and tabs are trimmed: "   " becomes empty and is dropped, while "Best\n" keeps its
  // line break.
  const std::string trimmed = trimSpacesAndTabs(name);
  if (trimmed.empty()) return;
  inBackground(
      [trimmed, ids](CatalogStore& s) {
        // The collection is created first because adding photos needs its id; an empty list of
        // photos simply leaves it empty.
        CollectionID id = s.createCollection(trimmed);
        if (!ids.empty()) s.addToCollection(ids, id);
        return true;
      },
      [this](Outcome<bool> o) { afterCollectionWrite("", std::move(o)); });
}

void LibraryModel::deleteCollection(CollectionID id) {
  // The scope leaves the collection at once, before the delete is queued, so the list does not
  // stay on a collection that is going away.
  if (list_.scope == LibraryScope::collection(id)) setScope(LibraryScope::all());
  inBackground(
      [id](CatalogStore& s) {
        s.deleteCollection(id);
        return true;
      },
      [this](Outcome<bool> o) { afterCollectionWrite("", std::move(o)); });
}

void LibraryModel::deleteCollectionTree(CollectionID id) {
  if (list_.scope == LibraryScope::collection(id)) setScope(LibraryScope::all());
  inBackground(
      [id](CatalogStore& s) {
        s.deleteCollectionTree(id);
        return true;
      },
      [this](Outcome<bool> o) { afterCollectionWrite("", std::move(o)); });
}

void LibraryModel::addTargetsToCollection(CollectionID id) {
  const auto targets = targetIDs();
  if (targets.empty()) return;
  inBackground(
      [id, targets](CatalogStore& s) {
        s.addToCollection(targets, id);
        return true;
      },
      [this](Outcome<bool> o) { afterCollectionWrite("", std::move(o)); });
}

void LibraryModel::removeTargetsFromCollection() {
  if (list_.scope.kind != LibraryScope::Kind::collection) return;
  const auto targets = targetIDs();
  if (targets.empty()) return;
  // The collection and the targets are fixed at the time of the call; moving to another scope
  // before the job runs does not change what is removed from where.
  inBackground(
      [id = CollectionID{list_.scope.id}, targets](CatalogStore& s) {
        s.removeFromCollection(targets, id);
        return true;
      },
      [this](Outcome<bool> o) { afterCollectionWrite("", std::move(o)); });
}

// Returns copies in the order of collections_, leaving out every other kind.
std::vector<CollectionInfo> LibraryModel::manualCollections() const {
  std::vector<CollectionInfo> out;
  for (const CollectionInfo& c : collections_) {
    if (c.kind == CollectionKind::manual) out.push_back(c);
  }
  return out;
}

}  // namespace zelto
