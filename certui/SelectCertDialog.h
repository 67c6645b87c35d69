// SelectCertDialog: the modal window in which the user picks a certificate:
// medium buttons, a logo, the certificate table of the chosen medium, the
// password box, PKCS#12 import, view, OK and cancel, and the line that names
// the origin that asks. It is built once and reused: every selection
// re-applies the caller's options (SetInitOption), captions (InitSetControl)
// and list (Initalize), then opens on its medium (SetInitMediaCert).
#pragma once
#include <QDialog>
#include <QFont>
#include <QModelIndex>
#include <QStandardItemModel>

#include "CertListRecords.h"
#include "SelectCertRecords.h"
#include "Util.h"

class Ui_SelectCertDialog;
class QKeyEvent;

class SelectCertDialog : public QDialog {
    Q_OBJECT
public:
    explicit SelectCertDialog(QWidget* parent = nullptr);
    ~SelectCertDialog() override;
    SelectCertDialog(const SelectCertDialog&) = delete;
    SelectCertDialog& operator=(const SelectCertDialog&) = delete;

    // 1001 without init options, else 0. Starts a selection: the origin
    // line is empty until SetRequestOrigin names this selection's origin.
    int SetInitOption(tagINITOPT* init, tagLOADSELECTCERTOPTION* load, tagEXTRAOPTION* extra);
    // The origin named on the origin line (plain text; null or "" for none).
    void SetRequestOrigin(const char* origin);
    int Initalize();
    void InitSetControl();
    void SetButtonImage(int state, int id, int language);
    void SetLogoImage();
    bool LoadDataforSetPixmap(char* base64, int length);
    int LoadCertDisk(int medium, char* path);
    int LoadMemoryCert(char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert, int kmCertLen,
                       char* kmKey, int kmKeyLen);
    void SetInitMediaCert(int medium);
    void CopyCertInfoList(int index, tagCERTINFO* info);
    void SetItemTableView();
    void SetExpiredCert(int row);
    int LoadCertPKCS12(char* path, char* password);
    // Confirmation of the chosen row with the typed password into
    // m_SelCertInfo; 0 or the failing code.
    int SetSelectCertInfo(int index, char* password);
    // Entry index (its decrypted keys included) into m_SelCertInfo; the
    // password is not used.
    void CopySelectCertInfo(int index, char* password);
    // The confirmed selection into the caller's record: zero-filled first;
    // subject DN and policy text as UTF-8.
    void GetSelectCertinfo(tagSELCERTINFO* out);
    // Wipes every secret a selection left behind: the confirmed record, the
    // decrypted keys and randoms of the list, the import password and the
    // handed-over key. Run once the result is copied out or cancelled.
    void WipeSecrets();

    // Test seam: the file picker of the find button (null restores the
    // platform's dialog). Answers the chosen path or an empty text.
    using FileChooser = QString (*)(QWidget* parent);
    static void SetFileChooser(FileChooser chooser);
    // The certificate viewer that view and a double click open on an entry
    // (modal, with the language file and the list): CertViewMainDialog unless
    // a test set another.
    using ViewerOpener = void (*)(QWidget* parent, tagCERTINFO* entry, const char* langFile, void* list);
    static void SetViewerOpener(ViewerOpener opener);

    Ui_SelectCertDialog* ui;
    QStandardItemModel m_model;
    QFont m_font;
    CUtil m_util;
    int m_nErrCode;
    int m_nQuitFlag;
    int m_nResult;
    int m_nMediaType;
    char m_szInstallPath[260];
    void* m_pList;
    tagLOADCERTOPT m_LoadCertOpt;
    tagINITOPT m_InitOpt;
    tagLOADSELECTCERTOPTION m_LoadOpt;
    tagEXTRAOPTION m_ExtraOpt;
    tagSELCERTINFO m_SelCertInfo;
    tagCERTINFO* m_pCertInfo;
    int m_nCertCount;
    char m_szLangFile[260];
    char m_szPfxPassword[1024];
    char m_szOrigin[256];

protected:
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void on_pushButton_hdd_clicked();
    void on_pushButton_remove_clicked();
    void on_pushButton_find_clicked();
    void on_pushButton_view_clicked();
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
    void on_tableView_certlist_clicked(const QModelIndex& index);
    void on_tableView_certlist_doubleClicked(const QModelIndex& index);

private:
    // Whether the last LoadCertPKCS12 replaced the list with the file's pair.
    bool m_bImported = false;
    // The list holds the certificate the caller handed over in memory: its
    // key came decrypted, so OK confirms it without a password.
    bool m_bHandedOver = false;
    void InitVariable();
    void ReleaseCertInfo();
    void ClearTable();
    void SelectFirstRow();
    int SelectedRow();
    void ShowOrigin();
    QString UIText(const char* key, int size = 1024);
    QString MessageText(const char* key);
    void Box(const char* titleKey, const QString& text);
};
