/*
 * Shows the system's file-open dialog on the calling thread and returns the chosen file-system
 * path, or nothing on cancel or any failure. ComApartment starts COM for the thread for the length
 * of the call, and each ComPtr releases its interface when its scope ends. The apartment is
 * declared first, so the dialog and the item are released before CoUninitialize runs, since locals
 * are destroyed in reverse order.
 */
#include "utf16.hpp"

#include <objbase.h>
#include <shobjidl.h>

#include <string>
#include <string_view>

#include "platform/file_dialog.hpp"

namespace platform {

namespace {

// Releases a COM interface when the scope ends.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (ptr_ != nullptr) ptr_->Release();
    }
    T* get() const noexcept { return ptr_; }
    T** out() noexcept { return &ptr_; }
    T* operator->() const noexcept { return ptr_; }

private:
    T* ptr_ = nullptr;
};

// Pairs a successful CoInitializeEx with its CoUninitialize.
class ComApartment {
public:
    // S_FALSE, meaning COM was already started on this thread in the same mode, counts as success
    // and is also paired with CoUninitialize. A thread in the other mode fails, and no dialog is
    // shown.
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    bool ok() const noexcept { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

}  // namespace

std::optional<std::filesystem::path> choose_file(const std::vector<FileTypeFilter>& filters) {
    const ComApartment apartment;
    if (!apartment.ok()) return std::nullopt;

    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.out())))) {
        return std::nullopt;
    }

    // The texts must outlive SetFileTypes; the dialog copies them there.
    std::vector<std::wstring> names;
    std::vector<std::wstring> patterns;
    std::vector<COMDLG_FILTERSPEC> specs;
    names.reserve(filters.size());
    patterns.reserve(filters.size());
    for (const FileTypeFilter& filter : filters) {
        // A name or pattern that is not valid UTF-8 becomes empty instead of dropping its filter,
        // so names and patterns keep the same indices.
        names.push_back(utf16::widen(filter.name).value_or(std::wstring()));
        patterns.push_back(utf16::widen(filter.pattern).value_or(std::wstring()));
    }
    // The pointers are taken only once names and patterns have stopped growing, so no reallocation
    // can move the strings under them.
    for (std::size_t i = 0; i < filters.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
    if (!specs.empty() && FAILED(dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data()))) {
        return std::nullopt;
    }

    FILEOPENDIALOGOPTIONS options = 0;
    if (SUCCEEDED(dialog->GetOptions(&options))) {
        // Added to the dialog's existing options: only file-system paths, and both the file and
        // its folder must exist.
        dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    }
    // Cancelling answers with an error code as well: both mean no file.
    if (FAILED(dialog->Show(nullptr))) return std::nullopt;

    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
    PWSTR chosen = nullptr;
    // SIGDN_FILESYSPATH fails for shell items that have no file-system path, such as virtual
    // folders.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || chosen == nullptr) return std::nullopt;
    // The path is copied before CoTaskMemFree releases the shell's string.
    std::filesystem::path path(chosen);
    ::CoTaskMemFree(chosen);
    return path;
}

}  // namespace platform
