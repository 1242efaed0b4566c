#pragma once
// The steps of append_pdfs over the PDF reader and editor (qpdf). Only this module includes
// this header; the reader's types never appear in the public one. Every step may throw the
// reader's exceptions; append_pdfs catches them.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <vector>

namespace vellox::append {

// The document's page objects in page order. Throws, naming the input and the page, when a
// page object cannot be read (it is missing or no dictionary), and when the page tree is
// nested so deeply that listing it could exhaust the stack.
std::vector<QPDFObjGen> ordered_page_ids(QPDF& document);

// Copies "Resources", "MediaBox", "CropBox" and "Rotate" from the nearest ancestor that has
// them onto every page that lacks them, so the pages can leave their page tree.
void push_inherited_attributes(QPDF& document, const std::vector<QPDFObjGen>& pages);

// Gives every link annotation of `pages` that jumps to a named destination the explicit
// destination the name stands for in `document`, whose names the merged file does not keep;
// a link whose name the document does not define loses its destination.
void make_named_links_explicit(QPDF& document, const std::vector<QPDFObjGen>& pages);

// Moves `pages` of `foreign` and everything they reach (except their old "Parent") into `base`
// as new objects, and returns the new page objects in the same order. Stream data is read from
// `foreign` when `base` is written, so `foreign` and its input bytes must outlive that write.
std::vector<QPDFObjGen> import_pages(QPDF& base, QPDF& foreign, const std::vector<QPDFObjGen>& pages);

// Replaces the base's catalog and page tree with a new catalog over one flat page tree that
// holds `pages` in order. The new catalog keeps the old one's named destinations (its /Dests
// and the /Dests tree of its /Names); everything else only the old ones reached is no longer
// written.
void rebuild_page_tree(QPDF& base, const std::vector<QPDFObjGen>& pages);

}  // namespace vellox::append
