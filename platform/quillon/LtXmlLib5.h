// XML data-binding runtime of the platform's generated record models.
#pragma once

#include <string>

namespace LtXmlLib5 {

enum XmlEncoding { XmlEncoding_UTF8 = 1 };
enum EOLType { EOL_LF = 1 };
enum CompressionType { Compression_None = 0 };

class CXmlSerializationContext {
public:
    static CXmlSerializationContext m_defaultContext;
};

/// Failure of the runtime or of a record model.
class CLtException {
public:
    explicit CLtException(std::wstring i_sMessage) : m_sMessage(std::move(i_sMessage)) {}
    const std::wstring& GetFullMessage() const { return m_sMessage; }

private:
    std::wstring m_sMessage;
};

/// Bytes of a serialised record.
class CBinaryData {
public:
    explicit CBinaryData(std::string i_sBytes) : m_sBytes(std::move(i_sBytes)) {}
    const unsigned char* GetData() const {
        return reinterpret_cast<const unsigned char*>(m_sBytes.data());
    }
    unsigned int GetLength() const { return static_cast<unsigned int>(m_sBytes.size()); }

private:
    std::string m_sBytes;
};

/// Base of every record: reference counted, serialisable.
class CXmlObjectBase {
public:
    void AddRef() const { ++m_uiReferences; }
    /// Drops one reference; the record is freed with the last one.
    virtual void Release() const;

    CBinaryData ToXmlStream(bool i_bIncludeDocHeader, bool i_bFormatted, XmlEncoding i_eEncoding,
                            EOLType i_eEOL, const CXmlSerializationContext& i_oContext,
                            CompressionType i_eCompression) const;

protected:
    CXmlObjectBase() = default;
    virtual ~CXmlObjectBase();
    /// The record's own XML element, UTF-8, without declaration.
    virtual std::string SerialiseElement() const = 0;

private:
    mutable unsigned int m_uiReferences = 1;
};

/// Holds one reference to a record and releases it when let go.
template <class T> class CSmartPtr {
public:
    CSmartPtr() = default;
    /// Takes over a reference that the caller owns.
    explicit CSmartPtr(T* i_pObject) : m_pObject(i_pObject) {}
    CSmartPtr(const CSmartPtr& i_oOther) : m_pObject(i_oOther.m_pObject) {
        if (m_pObject != nullptr) {
            m_pObject->AddRef();
        }
    }
    CSmartPtr& operator=(CSmartPtr i_oOther) {
        std::swap(m_pObject, i_oOther.m_pObject);
        return *this;
    }
    ~CSmartPtr() {
        if (m_pObject != nullptr) {
            static_cast<const CXmlObjectBase*>(m_pObject)->Release();
        }
    }
    T* operator->() const { return m_pObject; }
    T* get() const { return m_pObject; }

private:
    T* m_pObject = nullptr;
};

/// Drops the banner comment that serialisations would otherwise carry.
void NoBanner();

/// Test hook: the next serialisation throws CLtException.
void FailNextSerialisation();

} // namespace LtXmlLib5
