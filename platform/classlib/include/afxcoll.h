// Class-library collections: the untyped pointer array and the typed array over it.
//
// The arrays hold pointers only; they never own or free what the pointers name. Every access
// to a position is checked: a position below 0 or not below GetSize() raises the
// invalid-argument exception (AfxThrowInvalidArgException) and changes nothing.
#pragma once

#include <windows.h>

#include <afxexcept.h>

#include <vector>

class CPtrArray {
public:
    typedef void* BASE_TYPE;
    typedef void* BASE_ARG_TYPE;

    CPtrArray() = default;
    CPtrArray(const CPtrArray&) = delete;
    CPtrArray& operator=(const CPtrArray&) = delete;
    virtual ~CPtrArray() = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_data.empty() ? TRUE : FALSE; }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }

    void* GetAt(INT_PTR nIndex) const { return m_data[Checked(nIndex)]; }
    void SetAt(INT_PTR nIndex, void* newElement) { m_data[Checked(nIndex)] = newElement; }
    void*& ElementAt(INT_PTR nIndex) { return m_data[Checked(nIndex)]; }
    void* operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    void*& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }

    const void* const* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
    void** GetData() { return m_data.empty() ? nullptr : m_data.data(); }

    // Appends and returns the new element's position.
    INT_PTR Add(void* newElement)
    {
        m_data.push_back(newElement);
        return GetSize() - 1;
    }

    // Inserts nCount copies of newElement at nIndex (0 <= nIndex <= GetSize()).
    void InsertAt(INT_PTR nIndex, void* newElement, INT_PTR nCount = 1)
    {
        if (nIndex < 0 || nIndex > GetSize() || nCount < 0) AfxThrowInvalidArgException();
        m_data.insert(m_data.begin() + nIndex, static_cast<size_t>(nCount), newElement);
    }

    // Removes nCount elements starting at nIndex; the range must lie inside the array.
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1)
    {
        if (nIndex < 0 || nCount < 0 || nCount > GetSize() - nIndex) AfxThrowInvalidArgException();
        m_data.erase(m_data.begin() + nIndex, m_data.begin() + nIndex + nCount);
    }

    void RemoveAll() { m_data.clear(); }

private:
    size_t Checked(INT_PTR nIndex) const
    {
        if (nIndex < 0 || nIndex >= GetSize()) AfxThrowInvalidArgException();
        return static_cast<size_t>(nIndex);
    }

    std::vector<void*> m_data;
};

// A pointer array of one element type over a base array such as CPtrArray. TYPE is a
// pointer type (`CTypedPtrArray<CPtrArray, _KST_DEVICE_PROPERTIES*>`).
template <class BASE_CLASS, class TYPE>
class CTypedPtrArray : public BASE_CLASS {
public:
    TYPE GetAt(INT_PTR nIndex) const { return static_cast<TYPE>(BASE_CLASS::GetAt(nIndex)); }
    TYPE& ElementAt(INT_PTR nIndex) { return reinterpret_cast<TYPE&>(BASE_CLASS::ElementAt(nIndex)); }
    void SetAt(INT_PTR nIndex, TYPE ptr) { BASE_CLASS::SetAt(nIndex, ptr); }
    INT_PTR Add(TYPE newElement) { return BASE_CLASS::Add(newElement); }
    void InsertAt(INT_PTR nIndex, TYPE newElement, INT_PTR nCount = 1)
    {
        BASE_CLASS::InsertAt(nIndex, newElement, nCount);
    }
    TYPE operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    TYPE& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }
};
