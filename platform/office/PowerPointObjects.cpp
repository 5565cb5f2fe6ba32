// The object model of "PowerPoint.Application" mapped onto an office's documents:
// presentations are the desktop's presentation documents, slides their draw pages, the
// title the page's title placeholder, macros Basic scripts of the office.
#include "PowerPointObjects.h"

#include "OfficeProcess.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/GraphicExportFilter.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/presentation/XCustomPresentationSupplier.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/script/provider/XScript.hpp>
#include <com/sun/star/script/provider/XScriptProvider.hpp>
#include <com/sun/star/script/provider/theMasterScriptProviderFactory.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <osl/file.hxx>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace kavlo::office {
namespace {

using automation::AutomationError;
using automation::CallFlags;
using automation::DispatchPtr;
using automation::NamedArgument;
using automation::Variant;
using css::uno::Any;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// Compares names without regard to case. The sizes are compared first because std::equal gets no
// end for `name` and would otherwise read past a shorter one.
bool Is(std::string_view member, std::string_view name) {
    return member.size() == name.size() &&
           std::equal(member.begin(), member.end(), name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// PowerPoint's flags are tri-state integers: -1 for true, 0 for false.
Variant TriState(bool value) {
    return Variant(static_cast<std::int32_t>(value ? -1 : 0));
}

// `name` must be plain ASCII for createFromAscii; the handle -1 stands for a property without one.
css::beans::PropertyValue Property(const char* name, const Any& value) {
    return css::beans::PropertyValue(OUString::createFromAscii(name), -1, value,
                                     css::beans::PropertyState_DIRECT_VALUE);
}

Sequence<css::beans::PropertyValue> Properties(std::initializer_list<css::beans::PropertyValue> values) {
    Sequence<css::beans::PropertyValue> sequence(static_cast<sal_Int32>(values.size()));
    std::copy(values.begin(), values.end(), sequence.getArray());
    return sequence;
}

// One invocation as a member sees it. The views and spans point into the caller's data, so a Call
// must not be kept beyond the dispatch it was made for.
struct Call {
    std::string_view object;
    std::string_view member;
    std::span<Variant> positional;
    std::span<const NamedArgument> named;

    // The argument by position or by name; null when it is not given.
    const Variant* argument(std::size_t index, std::string_view name) const {
        // Named arguments win over positional ones and count as given even when empty. An empty
        // positional one counts as left out: with Open(file, Empty, Empty, False), index 1 is
        // missing and index 3 is found.
        for (const auto& argument : named)
            if (Is(argument.name, name))
                return &argument.value;
        if (index < positional.size() && !positional[index].deref().isEmpty())
            return &positional[index];
        return nullptr;
    }
    const Variant& required(std::size_t index, std::string_view name) const {
        if (const Variant* value = argument(index, name))
            return *value;
        throw AutomationError(std::string(object) + "." + std::string(member) + ": the argument " +
                              std::string(name) + " is missing.");
    }
};

// Common base of the objects below Application. invoke turns down calls that are neither a method
// call nor a property read, then passes a Call to the derived dispatch, which compares member
// names and falls through to unknown(). Child objects come from make and share the same
// connection_, so the connection lives at least as long as one of them does.
class OfficeObject : public automation::Dispatch {
public:
    Variant invoke(std::string_view member, CallFlags flags, std::span<Variant> positional,
                   std::span<const NamedArgument> named) final {
        // A pure property write is refused here, so members are read-only; reads and method calls
        // are not told apart after this point.
        if (!(flags & (CallFlags::Method | CallFlags::PropertyGet)))
            throw AutomationError(std::string(name_) + "." + std::string(member) + ": unsupported call.");
        return dispatch(Call{name_, member, positional, named});
    }

protected:
    OfficeObject(ConnectionPtr connection, const char* name)
        : connection_(std::move(connection)), name_(name) {}

    virtual Variant dispatch(const Call& call) = 0;

    [[noreturn]] void unknown(const Call& call) const {
        throw AutomationError("Unknown name: " + std::string(name_) + "." + std::string(call.member) + ".");
    }
    // Runs `work` through the connection. The lambdas given to it below copy the references they
    // use instead of capturing `this`, so they do not depend on the automation object staying
    // alive; keep new ones that way.
    template <typename Work> auto office(Work work) { return connection_->call(std::move(work)); }
    template <typename T, typename... Args> Variant make(Args&&... args) const {
        return Variant(DispatchPtr(std::make_shared<T>(connection_, std::forward<Args>(args)...)));
    }

    ConnectionPtr connection_;
    const char* name_;
};

// A null component, or one without XServiceInfo, queries to an empty reference and so gives false
// rather than an exception.
bool IsPresentation(const Ref<css::uno::XInterface>& component) {
    Ref<css::lang::XServiceInfo> info(component, UNO_QUERY);
    return info.is() && info->supportsService("com.sun.star.presentation.PresentationDocument");
}

// The desktop's presentation documents, in its order.
std::vector<Ref<css::frame::XModel>> PresentationDocuments(const Ref<css::frame::XDesktop2>& desktop) {
    // Built anew on each call, so an index into it holds only until a document is opened or
    // closed.
    std::vector<Ref<css::frame::XModel>> documents;
    auto components = desktop->getComponents()->createEnumeration();
    while (components->hasMoreElements()) {
        // Desktop components need not be documents; one without a model queries to an empty
        // reference and is skipped.
        Ref<css::frame::XModel> model(components->nextElement(), UNO_QUERY);
        if (model.is() && IsPresentation(model))
            documents.push_back(model);
    }
    return documents;
}

// The page's title placeholder, or null.
Ref<css::drawing::XShape> TitleShape(const Ref<css::drawing::XDrawPage>& page) {
    for (sal_Int32 i = 0, count = page->getCount(); i < count; ++i) {
        Ref<css::drawing::XShape> shape(page->getByIndex(i), UNO_QUERY);
        // The shape type names the placeholder kind; the interface that gives it is marked
        // deprecated in the SDK, yet it is the only one that does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (shape.is() && shape->getShapeType() == "com.sun.star.presentation.TitleTextShape")
            return shape;
#pragma GCC diagnostic pop
    }
    return {};
}

// A placeholder that nobody has filled has no text, whatever prompt it shows.
std::string ShapeText(const Ref<css::drawing::XShape>& shape) {
    Ref<css::beans::XPropertySet> properties(shape, UNO_QUERY);
    // Stays false for a shape that lacks the property. The lookup in the property set info comes
    // first because getPropertyValue throws on an unknown name.
    bool empty = false;
    if (properties.is() && properties->getPropertySetInfo()->hasPropertyByName("IsEmptyPresentationObject"))
        properties->getPropertyValue("IsEmptyPresentationObject") >>= empty;
    if (empty)
        return {};
    // Raises for a shape that cannot hold text at all, so Shape.HasTextFrame is the test to make
    // before reading HasText or Text.
    return Utf8(Ref<css::text::XText>(shape, UNO_QUERY_THROW)->getString());
}

// Turns a file URL into a plain path, with escapes such as %20 decoded to a space. A URL of
// another kind, as of a document loaded from a server, has no system path and is returned as it
// is.
std::string SystemPath(const OUString& url) {
    OUString path;
    if (osl::FileBase::getSystemPathFromFileURL(url, path) != osl::FileBase::E_None)
        return Utf8(url);
    return Utf8(path);
}

// Follows links and accepts whatever is not a directory. A stat that fails for another reason,
// such as a folder that may not be searched, also counts as not existing.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The office loads an empty file as a new, blank document instead of refusing it.
bool FileEmpty(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size == 0;
}

// The target of an export may exist already, made empty for it: only bytes in a file of
// that very name (no link) show that the office wrote it.
bool HoldsAnExport(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The last step of the chain Slide, Shapes, Shape, TextFrame, TextRange. From Shape on, the
// objects pass along the same shape reference, and the text is fetched anew whenever Text is read.
class TextRange : public OfficeObject {
public:
    TextRange(ConnectionPtr connection, Ref<css::drawing::XShape> shape)
        : OfficeObject(std::move(connection), "TextRange"), shape_(std::move(shape)) {}

    Variant dispatch(const Call& call) override {
        if (Is(call.member, "Text"))
            return Variant(office([shape = shape_] { return ShapeText(shape); }));
        unknown(call);
    }

private:
    Ref<css::drawing::XShape> shape_;
};

class TextFrame : public OfficeObject {
public:
    TextFrame(ConnectionPtr connection, Ref<css::drawing::XShape> shape)
        : OfficeObject(std::move(connection), "TextFrame"), shape_(std::move(shape)) {}

    Variant dispatch(const Call& call) override {
        // Goes through ShapeText, so a placeholder that shows just its prompt reports 0 and one
        // filled with text -1.
        if (Is(call.member, "HasText"))
            return TriState(office([shape = shape_] { return !ShapeText(shape).empty(); }));
        if (Is(call.member, "TextRange"))
            return make<TextRange>(shape_);
        unknown(call);
    }

private:
    Ref<css::drawing::XShape> shape_;
};

class Shape : public OfficeObject {
public:
    Shape(ConnectionPtr connection, Ref<css::drawing::XShape> shape)
        : OfficeObject(std::move(connection), "Shape"), shape_(std::move(shape)) {}

    Variant dispatch(const Call& call) override {
        if (Is(call.member, "HasTextFrame"))
            return TriState(
                office([shape = shape_] { return Ref<css::text::XText>(shape, UNO_QUERY).is(); }));
        // Made without asking the office, so it succeeds for a shape without text too; the error
        // then comes from reading HasText or Text.
        if (Is(call.member, "TextFrame"))
            return make<TextFrame>(shape_);
        unknown(call);
    }

private:
    Ref<css::drawing::XShape> shape_;
};

class Shapes : public OfficeObject {
public:
    Shapes(ConnectionPtr connection, Ref<css::drawing::XDrawPage> page)
        : OfficeObject(std::move(connection), "Shapes"), page_(std::move(page)) {}

    Variant dispatch(const Call& call) override {
        if (Is(call.member, "HasTitle"))
            return TriState(office([page = page_] { return TitleShape(page).is(); }));
        if (Is(call.member, "Title")) {
            return make<Shape>(office([page = page_] {
                auto title = TitleShape(page);
                if (!title.is())
                    throw AutomationError("Shapes.Title: this slide has no title placeholder.");
                return title;
            }));
        }
        unknown(call);
    }

private:
    Ref<css::drawing::XDrawPage> page_;
};

// Holds the page itself and not its index, so the object stays with the same slide when slides are
// moved, and SlideIndex then gives the new place.
class Slide : public OfficeObject {
public:
    Slide(ConnectionPtr connection, Ref<css::drawing::XDrawPage> page)
        : OfficeObject(std::move(connection), "Slide"), page_(std::move(page)) {}

    Variant dispatch(const Call& call) override {
        if (Is(call.member, "SlideIndex")) {
            return Variant(office([page = page_] {
                sal_Int16 number = 0;
                Ref<css::beans::XPropertySet>(page, UNO_QUERY_THROW)->getPropertyValue("Number") >>= number;
                return static_cast<std::int32_t>(number);
            }));
        }
        if (Is(call.member, "Name"))
            return Variant(office([page = page_] {
                return Utf8(Ref<css::container::XNamed>(page, UNO_QUERY_THROW)->getName());
            }));
        if (Is(call.member, "Shapes"))
            return make<Shapes>(page_);
        if (Is(call.member, "Export"))
            return exportPicture(call);
        unknown(call);
    }

private:
    // The office's graphic export of the page at its default size.
    Variant exportPicture(const Call& call) {
        std::string file = call.required(0, "FileName").toString();
        // Lowered before the test, so "PNG" and "Png" are accepted as well; other filters are
        // refused before the office is asked.
        std::string filter = Lower(call.required(1, "FilterName").toString());
        if (filter != "png")
            throw AutomationError("Slide.Export: the filter \"" + filter +
                                  "\" is not supported; use \"png\".");
        std::string url = FileUrl(file);
        office([context = connection_->context(), page = page_, url, file] {
            auto exporter = css::drawing::GraphicExportFilter::create(context);
            exporter->setSourceDocument(Ref<css::lang::XComponent>(page, UNO_QUERY_THROW));
            auto descriptor = Properties(
                {Property("URL", Any(Ustr(url))), Property("MediaType", Any(OUString("image/png")))});
            if (!exporter->filter(descriptor))
                throw AutomationError("Slide.Export: the office could not write " + file + ".");
        });
        // A filter call that returned true is not taken as proof: the file itself must hold bytes,
        // so an export that left the target empty is reported as a failure.
        if (!HoldsAnExport(file))
            throw AutomationError("Slide.Export: the office wrote no picture at " + file + ".");
        return {};
    }

    Ref<css::drawing::XDrawPage> page_;
};

class Slides : public OfficeObject {
public:
    Slides(ConnectionPtr connection, Ref<css::drawing::XDrawPages> pages)
        : OfficeObject(std::move(connection), "Slides"), pages_(std::move(pages)) {}

    Variant dispatch(const Call& call) override {
        if (Is(call.member, "Count"))
            return Variant(office([pages = pages_] { return static_cast<std::int32_t>(pages->getCount()); }));
        if (Is(call.member, "Item")) {
            std::int32_t index = call.required(0, "Index").toInt();
            return make<Slide>(office([pages = pages_, index] {
                std::int32_t count = pages->getCount();
                // Index counts from 1 and getByIndex from 0: with 5 slides, Item(5) fetches
                // getByIndex(4), while Item(0) and Item(6) raise. With no slides, each index
                // raises and the text reads "1 to 0".
                if (index < 1 || index > count)
                    throw AutomationError("Slides.Item: index " + std::to_string(index) +
                                          " is out of range (1 to " + std::to_string(count) + ").");
                return Ref<css::drawing::XDrawPage>(pages->getByIndex(index - 1), UNO_QUERY_THROW);
            }));
        }
        unknown(call);
    }

private:
    Ref<css::drawing::XDrawPages> pages_;
};

class NamedSlideShows : public OfficeObject {
public:
    NamedSlideShows(ConnectionPtr connection, Ref<css::frame::XModel> model)
        : OfficeObject(std::move(connection), "NamedSlideShows"), model_(std::move(model)) {}

    Variant dispatch(const Call& call) override {
        if (Is(call.member, "Count")) {
            return Variant(office([model = model_] {
                Ref<css::presentation::XCustomPresentationSupplier> supplier(model, UNO_QUERY_THROW);
                return static_cast<std::int32_t>(
                    supplier->getCustomPresentations()->getElementNames().getLength());
            }));
        }
        unknown(call);
    }

private:
    Ref<css::frame::XModel> model_;
};

class SlideShowSettings : public OfficeObject {
public:
    SlideShowSettings(ConnectionPtr connection, Ref<css::frame::XModel> model)
        : OfficeObject(std::move(connection), "SlideShowSettings"), model_(std::move(model)) {}

    Variant dispatch(const Call& call) override {
        if (Is(call.member, "NamedSlideShows"))
            return make<NamedSlideShows>(model_);
        unknown(call);
    }

private:
    Ref<css::frame::XModel> model_;
};

// Looks through the arguments that the model reports for its loading. Without a Hidden entry the
// result stays false, and Windows.Count is then 1.
bool LoadedHidden(const Ref<css::frame::XModel>& model) {
    bool hidden = false;
    for (const auto& argument : model->getArgs())
        if (argument.Name == "Hidden")
            argument.Value >>= hidden;
    return hidden;
}

// A document loaded hidden has no window; any other has its one.
class Windows : public OfficeObject {
public:
    Windows(ConnectionPtr connection, Ref<css::frame::XModel> model)
        : OfficeObject(std::move(connection), "Windows"), model_(std::move(model)) {}

    Variant dispatch(const Call& call) override {
        if (Is(call.member, "Count"))
            return Variant(
                office([model = model_] { return static_cast<std::int32_t>(LoadedHidden(model) ? 0 : 1); }));
        unknown(call);
    }

private:
    Ref<css::frame::XModel> model_;
};

// Wraps one document model. Slides, SlideShowSettings and Windows get the model or its pages, so
// they refer to the same open document. These objects keep their references after a Close, but the
// document behind them is then gone or going, so they must not be used further.
class Presentation : public OfficeObject {
public:
    Presentation(ConnectionPtr connection, Ref<css::frame::XModel> model)
        : OfficeObject(std::move(connection), "Presentation"), model_(std::move(model)) {}

    Variant dispatch(const Call& call) override {
        if (Is(call.member, "FullName")) {
            return Variant(office([model = model_] {
                OUString url = model->getURL();
                if (url.isEmpty()) // never saved: PowerPoint gives the window title
                    return Utf8(Ref<css::frame::XTitle>(model, UNO_QUERY_THROW)->getTitle());
                return SystemPath(url);
            }));
        }
        if (Is(call.member, "Slides")) {
            return make<Slides>(office([model = model_] {
                return Ref<css::drawing::XDrawPagesSupplier>(model, UNO_QUERY_THROW)->getDrawPages();
            }));
        }
        if (Is(call.member, "SlideShowSettings"))
            return make<SlideShowSettings>(model_);
        if (Is(call.member, "Close")) {
            // The argument true hands over ownership: if a listener vetoes the close, it becomes
            // that party's duty to close the document later, and the veto still arrives here as an
            // exception.
            office([model = model_] { Ref<css::util::XCloseable>(model, UNO_QUERY_THROW)->close(true); });
            return {};
        }
        if (Is(call.member, "ReadOnly"))
            return TriState(office([model = model_] {
                return Ref<css::frame::XStorable>(model, UNO_QUERY_THROW)->isReadonly();
            }));
        if (Is(call.member, "Windows"))
            return make<Windows>(model_);
        unknown(call);
    }

private:
    Ref<css::frame::XModel> model_;
};

class Presentations : public OfficeObject {
public:
    explicit Presentations(ConnectionPtr connection) : OfficeObject(std::move(connection), "Presentations") {}

    Variant dispatch(const Call& call) override {
        auto desktop = connection_->desktop();
        if (Is(call.member, "Count"))
            return Variant(office(
                [desktop] { return static_cast<std::int32_t>(PresentationDocuments(desktop).size()); }));
        if (Is(call.member, "Item")) {
            std::int32_t index = call.required(0, "Index").toInt();
            // Counts presentations only: with a text document open first and two presentations
            // after it, Item(1) is the first presentation, Item(2) the second, and Item(3) raises.
            return make<Presentation>(office([desktop, index] {
                auto documents = PresentationDocuments(desktop);
                auto count = static_cast<std::int32_t>(documents.size());
                if (index < 1 || index > count)
                    throw AutomationError("Presentations.Item: index " + std::to_string(index) +
                                          " is out of range (1 to " + std::to_string(count) + ").");
                return documents[index - 1];
            }));
        }
        if (Is(call.member, "Open"))
            return open(call);
        unknown(call);
    }

private:
    // Returns the error for the caller to throw. It is static, so the lambda in open can use it
    // without capturing `this`.
    static AutomationError CannotOpen(const std::string& file) {
        return AutomationError("Presentations.Open: the office could not open " + file + ".");
    }

    // A new read-only copy, hidden unless asked for a window: closing it can never close,
    // or drop the changes of, a document that the user has open.
    Variant open(const Call& call) {
        std::string file = call.required(0, "FileName").toString();
        // WithWindow is the fourth argument, hence index 3. The document is hidden only when it is
        // given and false; when it is left out, argument() returns null and `hidden` stays false.
        const Variant* withWindow = call.argument(3, "WithWindow");
        bool hidden = withWindow && !withWindow->toBool();
        // This check and the next run on the plain path before the office is asked. FileEmpty
        // alone would let a missing file through, since its stat fails and it returns false.
        if (!FileExists(file))
            throw AutomationError("Presentations.Open: " + file + " does not exist.");
        if (FileEmpty(file))
            throw CannotOpen(file);
        std::string url = FileUrl(file);
        return make<Presentation>(office([desktop = connection_->desktop(), url, file, hidden] {
            // MacroExecutionMode 0: never run the document's own macros.
            auto arguments = Properties({Property("Hidden", Any(hidden)), Property("ReadOnly", Any(true)),
                                         Property("MacroExecutionMode", Any(sal_Int16(0)))});
            // "_blank" asks for a new frame, so the load does not replace a document shown in an
            // existing one. A failed load can come back as a null component, which the next test
            // catches.
            auto component = desktop->loadComponentFromURL(Ustr(url), "_blank", 0, arguments);
            if (!component.is())
                throw CannotOpen(file);
            // The office loads other kinds of document too, such as a text document. It must be
            // closed here: no object is returned through which the caller could close it, so it
            // would stay open in the office.
            if (!IsPresentation(component)) {
                Ref<css::util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
                throw AutomationError("Presentations.Open: " + file + " is not a presentation.");
            }
            return Ref<css::frame::XModel>(component, UNO_QUERY_THROW);
        }));
    }
};

// Does the Basic source declare a Sub or Function of that name?
bool DeclaresProcedure(const std::string& source, const std::string& name) {
    std::istringstream lines(Lower(source));
    std::string wanted = Lower(name);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        while (word == "public" || word == "private" || word == "static")
            words >> word;
        // Lines such as "End Sub" or a call to the procedure start with another word and are
        // skipped, so only a declaration counts.
        if (word != "sub" && word != "function")
            continue;
        std::string procedure;
        words >> procedure;
        // Cuts off the parameter list: from "function getprocessid(pid as long)" the word read is
        // "getprocessid(pid", which becomes "getprocessid". Without a parenthesis, find gives npos
        // and substr keeps the whole word.
        procedure = procedure.substr(0, procedure.find('('));
        if (procedure == wanted)
            return true;
    }
    return false;
}

// Converts one macro argument. deref comes first, so a by-reference argument passes its current
// value; run writes the macro's result back afterwards. An empty Variant becomes a void Any.
Any ToAny(const Variant& argument) {
    const Variant& value = argument.deref();
    switch (value.type()) {
    case Variant::Type::Empty:
        return {};
    case Variant::Type::Boolean:
        return Any(value.toBool());
    case Variant::Type::Integer:
        return Any(static_cast<sal_Int32>(value.toInt()));
    case Variant::Type::Double:
        return Any(value.toDouble());
    case Variant::Type::String:
        return Any(Ustr(value.toString()));
    default:
        throw AutomationError("Application.Run: an object cannot be passed to a macro.");
    }
}

// The way back from UNO to Variant, for results and out-parameters. Types without a case here,
// such as void, interfaces and sequences, become an empty Variant instead of raising, so a Sub
// yields an empty result.
Variant FromAny(const Any& value) {
    switch (value.getValueTypeClass()) {
    case css::uno::TypeClass_BOOLEAN:
        return Variant(value.get<bool>());
    case css::uno::TypeClass_BYTE:
    case css::uno::TypeClass_SHORT:
    case css::uno::TypeClass_UNSIGNED_SHORT:
    case css::uno::TypeClass_LONG:
        return Variant(static_cast<std::int32_t>(value.get<sal_Int32>()));
    case css::uno::TypeClass_UNSIGNED_LONG:
    case css::uno::TypeClass_HYPER: {
        sal_Int64 number = value.get<sal_Int64>();
        // Integers are kept in 32 bits: 2147483647 stays an integer, while 2147483648 becomes a
        // double. Beyond 2^53 a double cannot hold every integer, so such a value may be rounded.
        if (number >= INT32_MIN && number <= INT32_MAX)
            return Variant(static_cast<std::int32_t>(number));
        return Variant(static_cast<double>(number));
    }
    case css::uno::TypeClass_FLOAT:
    case css::uno::TypeClass_DOUBLE:
        return Variant(value.get<double>());
    case css::uno::TypeClass_STRING:
        return Variant(Utf8(value.get<OUString>()));
    default:
        return {};
    }
}

// Carries the return value and the out-parameters out of one office call together. outValues[k]
// belongs to the macro argument at position outIndex[k], counted from 0 without the macro name.
struct ScriptResult {
    Any value;
    Sequence<sal_Int16> outIndex;
    Sequence<Any> outValues;
};

} // namespace

Application::Application(ConnectionPtr connection, pid_t launcher)
    : connection_(std::move(connection)), launcher_(launcher) {}

Application::~Application() {
    // This does not end a launcher that is still running. An attached office has launcher 0, so
    // there is no process of this object to reap.
    if (launcher_ > 0)
        LauncherRunning(launcher_); // reaps a launcher whose office has ended
}

Variant Application::invoke(std::string_view member, CallFlags flags, std::span<Variant> positional,
                            std::span<const NamedArgument> named) {
    if (!(flags & (CallFlags::Method | CallFlags::PropertyGet)))
        throw AutomationError("Application." + std::string(member) + ": unsupported call.");
    if (Is(member, "Presentations"))
        return Variant(DispatchPtr(std::make_shared<Presentations>(connection_)));
    if (Is(member, "Run")) {
        // Macro arguments are passed on by position alone, so a named one has no place and is
        // refused rather than dropped.
        if (!named.empty())
            throw AutomationError("Application.Run: named arguments are not supported.");
        return run(positional);
    }
    throw AutomationError("Unknown name: Application." + std::string(member) + ".");
}

// "Library!Macro", "Library!Module.Macro" or "Module.Macro" (in Standard): a Basic macro
// of the office's own (application) libraries.
std::string Application::scriptUri(const std::string& macro) {
    // Keyed by the macro text as given, so a spelling in another case is looked up separately. An
    // entry is made only after the lookup succeeded, so a name that was not found is searched for
    // again next time.
    if (auto known = scriptUris_.find(macro); known != scriptUris_.end())
        return known->second;
    // "KavloPresenter!GetProcessId" gives the library KavloPresenter and the name GetProcessId,
    // with the module still to be found. "Module1.Main" has no '!', so the library is Standard,
    // the module Module1 and the name Main. A bare "Main" is searched for in the modules of
    // Standard.
    auto bang = macro.find('!');
    std::string library = bang == std::string::npos ? "Standard" : macro.substr(0, bang);
    std::string name = bang == std::string::npos ? macro : macro.substr(bang + 1);
    std::string module;
    if (auto dot = name.rfind('.'); dot != std::string::npos) {
        module = name.substr(0, dot);
        name = name.substr(dot + 1);
    } else {
        module = connection_->call([context = connection_->context(), library, name, macro] {
            Ref<css::script::XLibraryContainer> libraries(
                context->getServiceManager()->createInstanceWithContext(
                    "com.sun.star.script.ApplicationScriptLibraryContainer", context),
                UNO_QUERY_THROW);
            OUString libraryName = Ustr(library);
            if (!libraries->hasByName(libraryName))
                throw AutomationError("Application.Run: the macro " + macro +
                                      " cannot be found: the office has no Basic library " + library + ".");
            // A library that is not loaded does not give the source of its modules, so loading has
            // to come before getByName.
            if (!libraries->isLibraryLoaded(libraryName))
                libraries->loadLibrary(libraryName);
            Ref<css::container::XNameAccess> modules(libraries->getByName(libraryName), UNO_QUERY_THROW);
            // Takes the first module, in the container's order, that declares the name; when
            // several do, the caller must name the module to reach another. Each source read
            // crosses the bridge, which the stored URI spares later runs.
            for (const OUString& moduleName : modules->getElementNames()) {
                OUString source;
                modules->getByName(moduleName) >>= source;
                if (DeclaresProcedure(Utf8(source), name))
                    return Utf8(moduleName);
            }
            throw AutomationError("Application.Run: the macro " + macro +
                                  " cannot be found in the Basic library " + library + ".");
        });
    }
    // For "KavloPresenter!GetProcessId" found in a module Tools, the part before the question mark
    // ends in KavloPresenter.Tools.GetProcessId. location=application points at the office's own
    // libraries and not at those of a document.
    std::string uri =
        "vnd.sun.star.script:" + library + "." + module + "." + name + "?language=Basic&location=application";
    scriptUris_[macro] = uri;
    return uri;
}

// Resolves the name to a URI, converts the arguments, then fetches and invokes the script in one
// office call. Out-parameters are written only after that call has returned, so a macro that
// raises leaves the caller's variables as they were.
Variant Application::run(std::span<Variant> positional) {
    if (positional.empty())
        throw AutomationError("Application.Run: the argument MacroName is missing.");
    std::string uri = scriptUri(positional[0].toString());
    std::vector<Any> arguments;
    for (std::size_t i = 1; i < positional.size(); ++i)
        arguments.push_back(ToAny(positional[i]));
    ScriptResult result = connection_->call([context = connection_->context(), uri, arguments] {
        auto factory = css::script::provider::theMasterScriptProviderFactory::get(context);
        Ref<css::script::provider::XScriptProvider> provider(factory->createScriptProvider(Any(OUString())),
                                                             UNO_QUERY_THROW);
        auto script = provider->getScript(Ustr(uri));
        ScriptResult result;
        result.value =
            script->invoke(Sequence<Any>(arguments.data(), static_cast<sal_Int32>(arguments.size())),
                           result.outIndex, result.outValues);
        return result;
    });
    // By-reference arguments receive the macro's out-parameters.
    for (sal_Int32 k = 0; k < result.outIndex.getLength() && k < result.outValues.getLength(); ++k) {
        // The macro's positions do not count its name, so outIndex 0 is positional[1]: in
        // Run("KavloPresenter!GetProcessId", ByRef(pid)) that is pid. An argument not passed by
        // reference keeps its value, and the macro's change to it is dropped.
        std::size_t i = static_cast<std::size_t>(result.outIndex[k]) + 1;
        if (i < positional.size() && positional[i].type() == Variant::Type::ByRef)
            positional[i].deref() = FromAny(result.outValues[k]);
    }
    return FromAny(result.value);
}

} // namespace kavlo::office
