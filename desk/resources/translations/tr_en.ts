<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>BaseWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>DlgMsgBox</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
</context>
<context>
    <name>DowloadTipWidget</name>
    <message>
        <source>提示：可以下载最新软件
以下为最新下载地址</source>
        <translation>Note: this tool has a newer version
Download it from this address</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DownloadTool</name>
    <message>
        <source>下载地址无效：
%1</source>
        <translation>Invalid download address:
%1</translation>
    </message>
    <message>
        <source>下载地址中没有可用的文件名：
%1</source>
        <translation>The download address names no usable file:
%1</translation>
    </message>
    <message>
        <source>无法写入文件：
%1</source>
        <translation>Cannot write the file:
%1</translation>
    </message>
    <message>
        <source>服务器%1秒没有发送数据：
%2</source>
        <translation>The server sent nothing for %1 s:
%2</translation>
    </message>
    <message>
        <source>服务器答复HTTP %1 %2：
%3</source>
        <translation>The server answered HTTP %1 %2:
%3</translation>
    </message>
    <message>
        <source>无法连接服务器%1：%2</source>
        <translation>Cannot reach the server %1: %2</translation>
    </message>
    <message>
        <source>下载中断：%1</source>
        <translation>The download broke off: %1</translation>
    </message>
    <message>
        <source>服务器的转向未被跟随：%1</source>
        <translation>The server's redirect was not followed: %1</translation>
    </message>
</context>
<context>
    <name>FormAbout</name>
    <message>
        <source>首页 &gt; 关于我们</source>
        <translation>Home &gt; About us</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>维护工具版本：</source>
        <translation>Maintenance tool version:</translation>
    </message>
    <message>
        <source>工具服务版本：</source>
        <translation>Tool service version:</translation>
    </message>
    <message>
        <source>云端配置版本：</source>
        <translation>Cloud configuration version:</translation>
    </message>
    <message>
        <source>使用手册版本：</source>
        <translation>User manual version:</translation>
    </message>
    <message>
        <source>工具日志：</source>
        <translation>Tool logs:</translation>
    </message>
    <message>
        <source>导出维护工具日志</source>
        <translation>Export maintenance tool logs</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About us</translation>
    </message>
    <message>
        <source>查看隐私协议</source>
        <translation>Privacy policy</translation>
    </message>
    <message>
        <source>运行环境：发布</source>
        <translation>Environment: release</translation>
    </message>
    <message>
        <source>运行环境：调试</source>
        <translation>Environment: debug</translation>
    </message>
    <message>
        <source>切换到调试环境</source>
        <translation>Switch to the debug environment</translation>
    </message>
    <message>
        <source>切换到发布环境</source>
        <translation>Switch to the release environment</translation>
    </message>
    <message>
        <source>运行环境切换失败：无法写入%1</source>
        <translation>The environment could not be switched: %1 cannot be written</translation>
    </message>
    <message>
        <source>运行环境已切换，重启维护工具后生效。
是否立即重启？</source>
        <translation>The new environment applies after a restart.
Restart now?</translation>
    </message>
</context>
<context>
    <name>FormAboutDialog</name>
    <message>
        <source>VelmoApp</source>
        <translation>VelmoApp</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Company</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>Based on Qt Framework</source>
        <translation>Based on Qt Framework</translation>
    </message>
    <message>
        <source>License</source>
        <translation>License</translation>
    </message>
    <message>
        <source>Source Code</source>
        <translation>Source Code</translation>
    </message>
    <message>
        <source>Open source</source>
        <translation>Open source</translation>
    </message>
</context>
<context>
    <name>FormMacDetail</name>
    <message>
        <source>Mac地址</source>
        <translation>MAC addresses</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>FormMenuButton</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>请选择将要升级的版本</source>
        <translation>Choose the version to upgrade to</translation>
    </message>
</context>
<context>
    <name>FormMsgBox</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>FormPackageVersionDetail</name>
    <message>
        <source>版本更新内容</source>
        <translation>What is new in this version</translation>
    </message>
</context>
<context>
    <name>FormRestartApp</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>FormServoParamButton</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>伺服参数</source>
        <translation>Servo parameters</translation>
    </message>
    <message>
        <source>检查关键伺服参数</source>
        <translation>Check key servo parameters</translation>
    </message>
    <message>
        <source>覆盖最新参数</source>
        <translation>Overwrite with latest parameters</translation>
    </message>
    <message>
        <source>检查关键伺服参数中，大概耗时1分钟</source>
        <translation>Checking the key servo parameters, about 1 minute</translation>
    </message>
    <message>
        <source>读伺服参数数据失败</source>
        <translation>Reading the servo parameters failed</translation>
    </message>
    <message>
        <source>需要升级</source>
        <translation>Upgrade needed</translation>
    </message>
    <message>
        <source>无需要升级</source>
        <translation>No upgrade needed</translation>
    </message>
    <message>
        <source>请先一键升级完固件后，重启控制柜，再次连接成功后，手动点击覆盖按钮</source>
        <translation>First upgrade the firmware with one key, restart the controller cabinet, connect again, then press the overwrite button</translation>
    </message>
    <message>
        <source>您只需完成升级操作，无需操作伺服参数按钮</source>
        <translation>Just finish the upgrade; the servo parameter buttons are not needed</translation>
    </message>
</context>
<context>
    <name>FormServoTips</name>
    <message>
        <source>伺服参数非最新版本，请更新！</source>
        <translation>The servo parameters are not the latest, please update them!</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>FormServoUpdateComfirm</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>覆盖伺服参数需保证机器下使能。升级成功后首次运行机器时，请远离机械臂确保自身安全</source>
        <translation>Disable the robot before its servo parameters are overwritten. When the robot first runs after the upgrade, keep away from the arm for your own safety</translation>
    </message>
</context>
<context>
    <name>FormServoWriteProgress</name>
    <message>
        <source>伺服参数写入中</source>
        <translation>Writing servo parameters</translation>
    </message>
    <message>
        <source>写入过程中请勿断开机器或关闭窗口</source>
        <translation>Do not disconnect the robot or close the window while writing</translation>
    </message>
    <message>
        <source>伺服参数写入成功！</source>
        <translation>Servo parameters written!</translation>
    </message>
    <message>
        <source>伺服参数写入失败！</source>
        <translation>Writing the servo parameters failed!</translation>
    </message>
    <message>
        <source>伺服参数写入失败，失败地址：</source>
        <translation>Writing the servo parameters failed at:</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>写入中</source>
        <translation>Writing</translation>
    </message>
</context>
<context>
    <name>IPAdressWidget</name>
    <message>
        <source>IP地址1</source>
        <translation>IP address 1</translation>
    </message>
    <message>
        <source>.</source>
        <translation>.</translation>
    </message>
</context>
<context>
    <name>LoadingUI</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
</context>
<context>
    <name>LuaDebugForm</name>
    <message>
        <source>lua debug</source>
        <translation>lua debug</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
</context>
<context>
    <name>MainWidget2</name>
    <message>
        <source>未连接控制器：已拒绝其新的主机密钥。若控制器确已更换，请重新连接并接受新密钥。</source>
        <translation>Not connected: the controller&apos;s new host key was refused. If the controller was replaced, connect again and accept the new key.</translation>
    </message>
    <message>
        <source>下载中</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>当前固件版本信息获取不全，无法一键升级</source>
        <translation>The firmware versions read are incomplete: no one-key upgrade</translation>
    </message>
    <message>
        <source>请等待伺服参数对比完成</source>
        <translation>Please wait until the servo parameter comparison has finished</translation>
    </message>
    <message>
        <source>请先选择控制器版本</source>
        <translation>Please choose a controller version first</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>未读到控制器的控制版本</source>
        <translation>The control version of the controller was not read</translation>
    </message>
    <message>
        <source>控制版本%1不是有效的版本号</source>
        <translation>The control version %1 is no version number</translation>
    </message>
    <message>
        <source>无法保存文件：
%1</source>
        <translation>Cannot save the file:
%1</translation>
    </message>
    <message>
        <source>解压失败，程序目录下缺少解压缩库文件</source>
        <translation>Unpacking failed: the unpacking library is missing from the program folder</translation>
    </message>
    <message>
        <source>解压失败</source>
        <translation>Unpacking failed</translation>
    </message>
    <message>
        <source>解压失败，请尝试手动解压以下压缩包：%1</source>
        <translation>Unpacking failed. Please unpack this archive by hand: %1</translation>
    </message>
    <message>
        <source>下载成功</source>
        <translation>Download succeeded</translation>
    </message>
    <message>
        <source>请导入正确的升级包！</source>
        <translation>Please import a correct upgrade package!</translation>
    </message>
    <message>
        <source>导入中...</source>
        <translation>Importing...</translation>
    </message>
    <message>
        <source>导入失败</source>
        <translation>Import failed</translation>
    </message>
    <message>
        <source>导入成功</source>
        <translation>Import succeeded</translation>
    </message>
    <message>
        <source>脚本已更新，需要重新连接才生效</source>
        <translation>The update script was updated. Reconnect for it to take effect</translation>
    </message>
    <message>
        <source>工具配置下载完毕，需要断开并重新连接设备才生效</source>
        <translation>Tool configuration downloaded. Disconnect and reconnect the device for it to take effect</translation>
    </message>
    <message>
        <source>工具配置下载完毕，需要手动重启维护工具软件才生效</source>
        <translation>Tool configuration downloaded. Restart the maintenance tool for it to take effect</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>密码错误，请重新输入</source>
        <translation>Wrong password, please enter it again</translation>
    </message>
    <message>
        <source>VELMO Maintenance tool</source>
        <translation>VELMO Maintenance tool</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>手动添加</source>
        <translation>Add manually</translation>
    </message>
    <message>
        <source>维莫厂家模式</source>
        <translation>Velmo factory mode</translation>
    </message>
    <message>
        <source>praxaserver: --</source>
        <translation>praxaserver: --</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Firmware
upgrade</translation>
    </message>
    <message>
        <source>故障排查</source>
        <translation>Diagnosis</translation>
    </message>
    <message>
        <source>系统工具</source>
        <translation>System
tools</translation>
    </message>
    <message>
        <source>备份工具</source>
        <translation>Backup</translation>
    </message>
    <message>
        <source>伺服参数</source>
        <translation>Servo parameters</translation>
    </message>
    <message>
        <source>升级版本</source>
        <translation>Upgrade version</translation>
    </message>
    <message>
        <source>版本更新内容</source>
        <translation>Release notes</translation>
    </message>
    <message>
        <source>高级功能</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>一键下载并升级</source>
        <translation>Download and upgrade</translation>
    </message>
    <message>
        <source>当前版本</source>
        <translation>Current version</translation>
    </message>
    <message>
        <source>主控板固件</source>
        <translation>Main control board</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>安全IO固件</source>
        <translation>Safety IO board</translation>
    </message>
    <message>
        <source>IO板固件</source>
        <translation>IO board</translation>
    </message>
    <message>
        <source>馈能板固件</source>
        <translation>Feedback board</translation>
    </message>
    <message>
        <source>通用IO固件</source>
        <translation>Universal IO board</translation>
    </message>
    <message>
        <source>伺服固件</source>
        <translation>Servo firmware</translation>
    </message>
    <message>
        <source>J1</source>
        <translation>J1</translation>
    </message>
    <message>
        <source>J2</source>
        <translation>J2</translation>
    </message>
    <message>
        <source>J3</source>
        <translation>J3</translation>
    </message>
    <message>
        <source>J4</source>
        <translation>J4</translation>
    </message>
    <message>
        <source>J5</source>
        <translation>J5</translation>
    </message>
    <message>
        <source>J6</source>
        <translation>J6</translation>
    </message>
    <message>
        <source>J7</source>
        <translation>J7</translation>
    </message>
    <message>
        <source>末端IO固件</source>
        <translation>Terminal IO board</translation>
    </message>
    <message>
        <source>升压板固件</source>
        <translation>Boost board</translation>
    </message>
    <message>
        <source>故 障 排 查</source>
        <translation>Diagnosis</translation>
    </message>
    <message>
        <source>重新诊断</source>
        <translation>Diagnose again</translation>
    </message>
    <message>
        <source>一键修复</source>
        <translation>Repair all</translation>
    </message>
    <message>
        <source>开始诊断</source>
        <translation>Start diagnosis</translation>
    </message>
    <message>
        <source>WiFi设置</source>
        <translation>Wi-Fi settings</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>设置控制器WiFi名称和密码</source>
        <translation>Set the controller's Wi-Fi name and password</translation>
    </message>
    <message>
        <source>工厂标零模式</source>
        <translation>Factory zero calibration</translation>
    </message>
    <message>
        <source>进入模式</source>
        <translation>Enter mode</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;适用于工厂产线首次零点标定&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;For the first zero calibration on the factory line&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>关节角数据备份</source>
        <translation>Joint angle backup</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>导入或导出机器人关节角数据与SN码</source>
        <translation>Import or export the robot's joint angles and serial numbers</translation>
    </message>
    <message>
        <source>参数恢复</source>
        <translation>Parameter recovery</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>将安全及常规参数恢复至出厂默认值</source>
        <translation>Restore safety and general parameters to factory defaults</translation>
    </message>
    <message>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>检测</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>修复</source>
        <translation>Repair</translation>
    </message>
    <message>
        <source>检测或修复控制器DNS</source>
        <translation>Check or repair the controller's DNS</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>导出控制器日志</source>
        <translation>Export the controller's logs</translation>
    </message>
    <message>
        <source>过圈</source>
        <translation>Joint turns</translation>
    </message>
    <message>
        <source>恢复机器人关节过圈异常</source>
        <translation>Repair joint turn-count errors</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>恢复控制器IP设置至默认值</source>
        <translation>Restore the controller's IP settings to the defaults</translation>
    </message>
    <message>
        <source>MAC地址</source>
        <translation>MAC address</translation>
    </message>
    <message>
        <source>检测或修复控制器MAC地址</source>
        <translation>Check or repair the MAC address</translation>
    </message>
    <message>
        <source>00:0E:C6:93:F1:C7</source>
        <translation>00:0E:C6:93:F1:C7</translation>
    </message>
    <message>
        <source>查看</source>
        <translation>View</translation>
    </message>
    <message>
        <source>检测文件缺失</source>
        <translation>Missing files</translation>
    </message>
    <message>
        <source>检测控制器是否有系统文件缺失</source>
        <translation>Check the controller for missing system files</translation>
    </message>
    <message>
        <source>时间同步</source>
        <translation>Time sync</translation>
    </message>
    <message>
        <source>同步</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>同步控制器内部时钟</source>
        <translation>Synchronise the controller's clock</translation>
    </message>
    <message>
        <source>SN码</source>
        <translation>Serial numbers</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;写入/修复机械臂和控制柜序列号，并赋予一一对应的绑定关系&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Write or repair the arm and cabinet serial numbers and bind them to each other&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>特殊机型SN码</source>
        <translation>Serial numbers (special models)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;写入机械臂和控制柜序列号，并赋予一一对应的绑定关系&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Write the arm and cabinet serial numbers and bind them to each other&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>清空脚本及日志</source>
        <translation>Clear scripts and logs</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;通过执行脚本的方式将控制器内脚本文件与用户日志进行删除&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Delete the controller's script files and user logs with a script&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>恢复出厂默认标准</source>
        <translation>Factory defaults</translation>
    </message>
    <message>
        <source>下载云端配置</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;恢复出厂默认标准会还原数据，请提前做好数据备份&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Restoring the factory defaults resets data; make a backup first&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>文件备份</source>
        <translation>File backup</translation>
    </message>
    <message>
        <source>备份</source>
        <translation>Back up</translation>
    </message>
    <message>
        <source>备份控制器中的工程与配置文件</source>
        <translation>Back up the controller's projects and configuration files</translation>
    </message>
    <message>
        <source>文件恢复</source>
        <translation>File recovery</translation>
    </message>
    <message>
        <source>使用备份文件恢复控制器中的工程与配置</source>
        <translation>Restore the controller's projects and configuration from a backup</translation>
    </message>
    <message>
        <source>选择恢复文件:</source>
        <translation>Recovery file:</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>提示：恢复文件前建议先进行一次备份，以防出现问题需要回退。</source>
        <translation>Tip: back up first, so that you can go back if anything goes wrong.</translation>
    </message>
    <message>
        <source>开始恢复</source>
        <translation>Start recovery</translation>
    </message>
    <message>
        <source>固件升级&gt;高级功能</source>
        <translation>Firmware upgrade &gt; Advanced</translation>
    </message>
    <message>
        <source>查看xml版本号</source>
        <translation>XML versions</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>当前固件版本</source>
        <translation>Current firmware</translation>
    </message>
    <message>
        <source>XML  </source>
        <translation>XML  </translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>IO板卡固件</source>
        <translation>IO board</translation>
    </message>
    <message>
        <source>/</source>
        <translation>/</translation>
    </message>
    <message>
        <source>伺服J1</source>
        <translation>Servo J1</translation>
    </message>
    <message>
        <source>伺服J2</source>
        <translation>Servo J2</translation>
    </message>
    <message>
        <source>伺服J3</source>
        <translation>Servo J3</translation>
    </message>
    <message>
        <source>伺服J4</source>
        <translation>Servo J4</translation>
    </message>
    <message>
        <source>伺服J5</source>
        <translation>Servo J5</translation>
    </message>
    <message>
        <source>伺服J6</source>
        <translation>Servo J6</translation>
    </message>
    <message>
        <source>伺服J7</source>
        <translation>Servo J7</translation>
    </message>
    <message>
        <source>末端IO</source>
        <translation>Terminal IO</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;img src=":/image/images2/icon_fileRecoveryWarn.png"/&gt;单独升级时请注意版本对应关系，以防控制柜无法启动&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;img src=":/image/images2/icon_fileRecoveryWarn.png"/&gt;When upgrading a single component, keep the versions matched, or the cabinet may not start&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>选择关节</source>
        <translation>Joint</translation>
    </message>
    <message>
        <source>关键参数</source>
        <translation>Key parameters</translation>
    </message>
    <message>
        <source>读取勾选项</source>
        <translation>Read checked</translation>
    </message>
    <message>
        <source>写入勾选项</source>
        <translation>Write checked</translation>
    </message>
    <message>
        <source>读取PID参数</source>
        <translation>Read PID parameters</translation>
    </message>
    <message>
        <source>导入关节参数表</source>
        <translation>Import joint table</translation>
    </message>
    <message>
        <source>随机码:</source>
        <translation>Random code:</translation>
    </message>
    <message>
        <source>密码:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>伺服参数功能仅供维莫研发内部使用，请勿擅自修改。修改完伺服参数后，使能机器人时，不可站在机器人工作范围内，以免受伤。</source>
        <translation>The servo parameter functions are for Velmo R&amp;D only; do not change them on your own. After changing servo parameters, stay out of the robot's working range when enabling it, to avoid injury.</translation>
    </message>
    <message>
        <source>搜索设备中...</source>
        <translation>Device searching...</translation>
    </message>
    <message>
        <source>屏幕分辨率低</source>
        <translation>Low screen resolution</translation>
    </message>
    <message>
        <source>当前屏幕分辨率低于推荐最低分辨率（1280×960），界面可能显示不完整或出现遮挡，建议调整屏幕分辨率后使用。</source>
        <translation>The screen resolution is below the recommended minimum (1280 x 960); parts of the window may be cut off or covered. Please raise the screen resolution.</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>连接中</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>安全IO板A</source>
        <translation>Safety IO board A</translation>
    </message>
    <message>
        <source>连接控制器服务失败，请断开重连</source>
        <translation>Could not reach the controller service; please disconnect and connect again</translation>
    </message>
    <message>
        <source>MAC地址池文件中没有地址池：%1</source>
        <translation>No MAC address pool in %1</translation>
    </message>
    <message>
        <source>MAC地址池的当前值无效：%1</source>
        <translation>The current value of the MAC address pool in %1 is invalid</translation>
    </message>
    <message>
        <source>MAC地址池已用完：%1</source>
        <translation>The MAC address pool in %1 is used up</translation>
    </message>
    <message>
        <source>MAC地址池文件无法写入：%1</source>
        <translation>Cannot write the MAC address pool file %1</translation>
    </message>
    <message>
        <source>无法检查控制器的日志分区：%1</source>
        <translation>The controller&apos;s log partition could not be checked: %1</translation>
    </message>
    <message>
        <source>没有找到模板表格</source>
        <translation>No template table found</translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>维护工具暂不适配该产品，或产品搭配有误。</source>
        <translation>The maintenance tool does not support this product yet, or the product combination is wrong.</translation>
    </message>
    <message>
        <source>缺失文件%1: </source>
        <translation>Missing file %1: </translation>
    </message>
    <message>
        <source>请联系FAE清理磁盘</source>
        <translation>Please contact your FAE to clean up the disk</translation>
    </message>
    <message>
        <source>当前22000端口服务断开</source>
        <translation>The controller service on port 22000 is disconnected</translation>
    </message>
    <message>
        <source>固件版本较低，不可使用此功能，请升级固件版本！</source>
        <translation>The firmware is too old for this function; please upgrade the firmware!</translation>
    </message>
    <message>
        <source>随机码:  </source>
        <translation>Random code:  </translation>
    </message>
    <message>
        <source>异常</source>
        <translation>abnormal</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>normal</translation>
    </message>
    <message>
        <source>下载并升级</source>
        <translation>Download and upgrade</translation>
    </message>
    <message>
        <source>Random code: %1</source>
        <translation>Random code: %1</translation>
    </message>
    <message>
        <source>随机码:  %1</source>
        <translation>Random code:  %1</translation>
    </message>
    <message>
        <source>读取控制器版本失败，请检查网络后重新连接</source>
        <translation>Could not read the controller&apos;s versions. Check the network and connect again.</translation>
    </message>
    <message>
        <source>WiFi正在设置中，请稍后重试</source>
        <translation>The Wi-Fi is being set up, please try again later</translation>
    </message>
    <message>
        <source>WiFi设置保存失败，请检查控制器连接</source>
        <translation>Saving the Wi-Fi settings failed, please check the controller connection</translation>
    </message>
    <message>
        <source>修改成功</source>
        <translation>Changed</translation>
    </message>
    <message>
        <source>全部写入失败</source>
        <translation>Both writes failed</translation>
    </message>
    <message>
        <source>写入成功，需重启控制柜方可生效!</source>
        <translation>Written. Restart the control cabinet for it to take effect!</translation>
    </message>
    <message>
        <source>当前机型无法使用此功能</source>
        <translation>This model cannot use this function</translation>
    </message>
    <message>
        <source>控制柜SN码写入失败</source>
        <translation>Writing the cabinet SN failed</translation>
    </message>
    <message>
        <source>机械臂SN码写入失败</source>
        <translation>Writing the arm SN failed</translation>
    </message>
    <message>
        <source>获取WiFi设置失败，请检查控制器连接</source>
        <translation>Reading the Wi-Fi settings failed, please check the controller connection</translation>
    </message>
    <message>
        <source>该机型暂未开放此功能</source>
        <translation>This function is not available for this model yet</translation>
    </message>
    <message>
        <source>V3.5.2.4以下不允许升级</source>
        <translation>Versions below V3.5.2.4 cannot be upgraded</translation>
    </message>
    <message>
        <source>当前升级版本有问题</source>
        <translation>The upgrade version has a problem</translation>
    </message>
    <message>
        <source>机器人维护工具仅支持升级/回退至控制器版本3.5.4.0及以上</source>
        <translation>The tool upgrades or rolls back only to controller version 3.5.4.0 or later</translation>
    </message>
    <message>
        <source>机器人维护工具仅支持升级/回退至控制器版本4.4.0.0及以上</source>
        <translation>The tool upgrades or rolls back only to controller version 4.4.0.0 or later</translation>
    </message>
    <message>
        <source>二代控制柜不允许回退V3</source>
        <translation>Second-generation cabinets cannot roll back to V3</translation>
    </message>
    <message>
        <source>该控制柜版本不支持一键升级请联系技术支持</source>
        <translation>This cabinet version has no one-key upgrade, contact technical support</translation>
    </message>
    <message>
        <source>一代柜不允许升级V4</source>
        <translation>First-generation cabinets cannot be upgraded to V4</translation>
    </message>
    <message>
        <source>V4禁止回退至V3</source>
        <translation>Rolling back from V4 to V3 is not allowed</translation>
    </message>
    <message>
        <source>禁止V3升级至V4</source>
        <translation>Upgrading from V3 to V4 is not allowed</translation>
    </message>
    <message>
        <source>该伺服版本禁止升级，请联系FAE</source>
        <translation>This servo version cannot be upgraded, contact the FAE</translation>
    </message>
    <message>
        <source>当前设备处于工程运行状态或报警
不适合升级</source>
        <translation>The device is running a project or has alarms
and cannot be upgraded now</translation>
    </message>
    <message>
        <source>控制器的升级目录不正确，无法升级</source>
        <translation>The controller's update folders are not valid: no upgrade</translation>
    </message>
    <message>
        <source>固件导入控制柜失败！ 升级包中没有需要导入的文件</source>
        <translation>Importing the firmware into the cabinet failed! The package holds no file for this controller</translation>
    </message>
    <message>
        <source>固件导入控制柜失败！ 文件传输失败</source>
        <translation>Importing the firmware into the cabinet failed! The file transfer failed</translation>
    </message>
    <message>
        <source>升级包中没有主控版本，无法升级</source>
        <translation>The package names no main control version: no upgrade</translation>
    </message>
    <message>
        <source>升级包中没有主控升级文件，无法升级</source>
        <translation>The package holds no main control update: no upgrade</translation>
    </message>
    <message>
        <source>升级内核中</source>
        <translation>Updating the kernel</translation>
    </message>
    <message>
        <source>升级内核成功</source>
        <translation>Kernel updated</translation>
    </message>
    <message>
        <source>升级内核失败</source>
        <translation>Kernel update failed</translation>
    </message>
    <message>
        <source>升级固件失败！</source>
        <translation>Firmware upgrade failed!</translation>
    </message>
    <message>
        <source>请重启控制柜</source>
        <translation>Restart the cabinet</translation>
    </message>
    <message>
        <source>控制柜升级后尚未重启，请先重启控制柜，再进行一键升级</source>
        <translation>The control cabinet has not been restarted since its last upgrade. Restart it first, then run the one-key upgrade.</translation>
    </message>
    <message>
        <source>升级过程中控制器不再回复升级状态，板卡可能没有全部写入。</source>
        <translation>The controller stopped reporting the upgrade status during the upgrade; the boards may not all have been written.</translation>
    </message>
    <message>
        <source>控制器正在进行升级，请等待其结束后再进行一键升级</source>
        <translation>An upgrade is running on the controller. Run the one-key upgrade after it has ended.</translation>
    </message>
    <message>
        <source>控制器正在进行升级，请等待其结束后再升级</source>
        <translation>An upgrade is running on the controller. Upgrade after it has ended.</translation>
    </message>
    <message>
        <source>控制器正在进行升级，请等待其结束后再进行此操作</source>
        <translation>An upgrade is running on the controller. Do this after it has ended.</translation>
    </message>
    <message>
        <source>控制器上的升级已结束，但并非所有板卡都已升级</source>
        <translation>The upgrade on the controller has ended, but not every board was upgraded.</translation>
    </message>
    <message>
        <source>已写入的关节：%1</source>
        <translation>Joints already written: %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>未确认是否写入：%1</source>
        <translation>Write not confirmed: %1</translation>
    </message>
    <message>
        <source>导出完成</source>
        <translation>Export done</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Export failed</translation>
    </message>
    <message>
        <source>请检查要升级的固件</source>
        <translation>Check the firmware to upgrade</translation>
    </message>
    <message>
        <source>请检查要升级的XML</source>
        <translation>Check the XML to upgrade</translation>
    </message>
    <message>
        <source>升级超时，请重启控制柜后重试</source>
        <translation>The upgrade timed out; restart the control cabinet and try again</translation>
    </message>
    <message>
        <source>该板卡已升级成功，请选择升级失败的板卡。</source>
        <translation>This board is already upgraded; choose a board whose upgrade failed.</translation>
    </message>
    <message>
        <source>如需使用高级功能，请重启后操作。</source>
        <translation>Restart before using the advanced functions.</translation>
    </message>
    <message>
        <source>未选择升级的主控板</source>
        <translation>No main control board is chosen for the upgrade</translation>
    </message>
    <message>
        <source>未找到该板卡的从站地址</source>
        <translation>The board's EtherCAT position is not known</translation>
    </message>
    <message>
        <source>正在下载云端配置文件</source>
        <translation>Downloading the configuration file from the server</translation>
    </message>
    <message>
        <source>是否确认恢复出厂默认标准？</source>
        <translation>Restore factory defaults?</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>正在进行恢复出厂默认标准，此过程中请勿关机</source>
        <translation>Restoring the factory defaults, do not switch off</translation>
    </message>
    <message>
        <source>恢复出厂默认标准成功</source>
        <translation>Factory defaults restored</translation>
    </message>
    <message>
        <source>恢复出厂默认标准失败</source>
        <translation>Factory defaults could not be restored</translation>
    </message>
    <message>
        <source>当前控制器版本不支持该功能</source>
        <translation>This controller version does not support this function</translation>
    </message>
    <message>
        <source>进入工厂标零模式失败，请检查后重试</source>
        <translation>Could not enter the factory zero-calibration mode, please check and try again</translation>
    </message>
    <message>
        <source>已进入工厂标零模式</source>
        <translation>Zero calibration mode on</translation>
    </message>
    <message>
        <source>请切换至Quenlo Pro执行零点标零。
完成标定后，请返回维护工具退出工厂标零模式。</source>
        <translation>Calibrate the zero point in Quenlo Pro.
Then come back here and leave the mode.</translation>
    </message>
    <message>
        <source>退出模式</source>
        <translation>Leave mode</translation>
    </message>
    <message>
        <source>退出工厂标零模式失败，请检查后重试</source>
        <translation>Could not leave the factory zero-calibration mode, please check and try again</translation>
    </message>
    <message>
        <source>清空脚本及日志失败，没有找到批处理文件</source>
        <translation>Clearing scripts and logs failed: the script file was not found</translation>
    </message>
    <message>
        <source>清空脚本及日志失败</source>
        <translation>Clearing scripts and logs failed</translation>
    </message>
    <message>
        <source>清空脚本及日志成功</source>
        <translation>Scripts and logs cleared</translation>
    </message>
    <message>
        <source>以下内容未能导出：</source>
        <translation>These could not be exported:</translation>
    </message>
    <message>
        <source>伺服版本%1的模板（更新脚本没有给出模板目录）</source>
        <translation>the template of servo version %1 (the update script names no template folder)</translation>
    </message>
    <message>
        <source>工具服务启动失败：%1</source>
        <translation>The tool service could not be started: %1</translation>
    </message>
    <message>
        <source>伺服参数</source>
        <comment>navigation</comment>
        <translation>Servo
parameters</translation>
    </message>
    <message>
        <source>控制器正忙于处理其他电脑的请求，请稍后重试</source>
        <translation>The controller is busy with the requests of other computers; please try again in a moment</translation>
    </message>
    <message>
        <source>本电脑（或同一地址的其他电脑）在控制器上等待处理的请求过多，请在其处理完后重试</source>
        <translation>Too many requests of this computer (or of others at the same address) are waiting at the controller; please try again once they are answered</translation>
    </message>
    <message>
        <source>控制器正忙，升级没有开始</source>
        <translation>The controller is busy: the upgrade did not start</translation>
    </message>
    <message>
        <source>控制器正忙</source>
        <translation>Controller busy</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Try again</translation>
    </message>
    <message>
        <source>升级正在进行</source>
        <translation>Upgrade in progress</translation>
    </message>
    <message>
        <source>控制器会继续进行已开始的升级直到结束，但断开连接后本软件不再显示升级的进度和结果。确定要断开连接吗？</source>
        <translation>The controller goes on with the upgrade it has begun until it ends, but once disconnected this program no longer shows its progress and outcome. Disconnect anyway?</translation>
    </message>
    <message>
        <source>控制器会继续进行已开始的升级直到结束，但关闭后本软件不再显示升级的进度和结果。确定要关闭吗？</source>
        <translation>The controller goes on with the upgrade it has begun until it ends, but once closed this program no longer shows its progress and outcome. Close anyway?</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>控制器上的命令未能完成</source>
        <translation>the command on the controller did not complete</translation>
    </message>
    <message>
        <source>已导出维护工具的日志。</source>
        <translation>The maintenance tool's logs were exported.</translation>
    </message>
    <message>
        <source>控制器的日志需要连接控制器后才能导出。</source>
        <translation>The controller's logs can be exported only while a controller is connected.</translation>
    </message>
    <message>
        <source>控制器开始升级，写入已停止</source>
        <translation>The controller began an upgrade: writing stopped</translation>
    </message>
    <message>
        <source>控制器服务未应答，无法确认控制器是否开始升级，写入已停止</source>
        <translation>The controller&apos;s service did not answer, so whether it began an upgrade is unknown: writing stopped</translation>
    </message>
</context>
<context>
    <name>ManualIpWidget</name>
    <message>
        <source>手动添加设备</source>
        <translation>Add devices manually</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP address </translation>
    </message>
    <message>
        <source>IP地址不合法或IP地址不能为空，
请输入正确的IP!</source>
        <translation>The IP address is invalid or empty,
please enter a correct IP!</translation>
    </message>
</context>
<context>
    <name>MessageWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>测试字体样式</source>
        <translation>Sample text</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>下载中</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>导入中 </source>
        <translation>Importing </translation>
    </message>
    <message>
        <source>下载速度</source>
        <translation>Download speed</translation>
    </message>
</context>
<context>
    <name>SNAlarmBubbleTipWidget</name>
    <message>
        <source>当前机械臂与控制柜SN码不匹配</source>
        <translation>The arm and cabinet SNs do not match</translation>
    </message>
</context>
<context>
    <name>SNMatchFailedWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>输入的机械臂SN和控制柜内的机型不符，无法保存</source>
        <translation>The arm SN entered does not fit the model stored in the cabinet and cannot be saved</translation>
    </message>
</context>
<context>
    <name>SNWriteConfirmWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>机械臂和控制柜需保持正确搭配，否则可能引起安全风险，请确实是否写入</source>
        <translation>The arm and the cabinet must belong together, otherwise there may be safety risks. Write now?</translation>
    </message>
</context>
<context>
    <name>SNWriteStatusWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>写入失败！</source>
        <translation>Write failed!</translation>
    </message>
    <message>
        <source>写入成功！</source>
        <translation>Written!</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
</context>
<context>
    <name>SerialNumberRules</name>
    <message>
        <source>%1仅支持伺服6.1.4.0及以上版本使用此功能</source>
        <translation>%1 supports this function only with servo 6.1.4.0 or later</translation>
    </message>
    <message>
        <source>%1仅支持控制器V3.5.7及以上版本使用此功能</source>
        <translation>%1 supports this function only with controller V3.5.7 or later</translation>
    </message>
    <message>
        <source>%1仅支持控制器V4.5.0及以上版本,伺服6.1.4.0及以上版本使用此功能</source>
        <translation>%1 supports this function only with controller V4.5.0 or later and servo 6.1.4.0 or later</translation>
    </message>
    <message>
        <source>%1仅支持控制器V4.5.0及以上版本使用此功能</source>
        <translation>%1 supports this function only with controller V4.5.0 or later</translation>
    </message>
    <message>
        <source>当前机型无法使用此功能</source>
        <translation>This model cannot use this function</translation>
    </message>
</context>
<context>
    <name>ServoPackageParams</name>
    <message>
        <source>对比过程中请勿断开机器或者关闭窗口</source>
        <translation>Do not disconnect the robot or close the window during the comparison</translation>
    </message>
    <message>
        <source>伺服参数对比</source>
        <translation>Servo parameter comparison</translation>
    </message>
    <message>
        <source>升级开始，关键伺服参数检查已停止</source>
        <translation>An upgrade is starting: the key servo parameter check was stopped</translation>
    </message>
    <message>
        <source>控制器正在升级，请在升级结束后检查关键伺服参数</source>
        <translation>The controller is upgrading: check the key servo parameters after the upgrade</translation>
    </message>
    <message>
        <source>机器本体的%1伺服参数与升级包的不一致</source>
        <translation>The servo parameters of %1 on the robot differ from the upgrade package</translation>
    </message>
    <message>
        <source>是否向%1写入，控制器%2版本相对应的%3伺服固件版本的伺服参数？</source>
        <translation>Write to %1 the servo parameters of servo firmware %3 that belong to controller version %2?</translation>
    </message>
    <message>
        <source>请选择升级包</source>
        <translation>Please choose an upgrade package</translation>
    </message>
    <message>
        <source>getServoParamArmTypeFile未返回有效的伺服参数机械臂型号目录</source>
        <translation>getServoParamArmTypeFile gave no valid arm type folder of the servo parameters</translation>
    </message>
    <message>
        <source>%1版本升级包中未找到%2的伺服参数文件%3，请重新下载该版本升级包</source>
        <translation>The upgrade package %1 has no servo parameter file %3 of %2, please download this package again</translation>
    </message>
    <message>
        <source>伺服参数检测组为空，无法对比伺服参数</source>
        <translation>No servo parameter groups to check, the servo parameters cannot be compared</translation>
    </message>
    <message>
        <source>文件缺少数据，无法对比伺服参数</source>
        <translation>The file lacks data, the servo parameters cannot be compared</translation>
    </message>
    <message>
        <source>关节csv文件格式错误，无法对比伺服参数</source>
        <translation>The joint CSV file has a wrong format, the servo parameters cannot be compared</translation>
    </message>
    <message>
        <source>请求读伺服参数数据失败</source>
        <translation>The request to read the servo parameters failed</translation>
    </message>
    <message>
        <source>读伺服参数数据失败，可能是因为断开了连接</source>
        <translation>Reading the servo parameters failed, perhaps the connection ended</translation>
    </message>
    <message>
        <source>与升级包不一致的关节：%1</source>
        <translation>Joints that differ from the package: %1</translation>
    </message>
    <message>
        <source>与升级包一致的关节：%1</source>
        <translation>Joints that match the package: %1</translation>
    </message>
    <message>
        <source>未读取的关节：%1</source>
        <translation>Joints not read: %1</translation>
    </message>
    <message>
        <source>升级包%1中没有控制器版本或伺服固件版本，请重新下载该版本升级包</source>
        <translation>The upgrade package %1 names no controller version or no servo firmware version, please download this package again</translation>
    </message>
    <message>
        <source>获取伺服参数数据失败</source>
        <translation>Getting the servo parameters failed</translation>
    </message>
    <message>
        <source>伺服参数非最新版本，请更新！</source>
        <translation>The servo parameters are not the latest, please update them!</translation>
    </message>
    <message>
        <source>伺服参数为最新版本，无需更新！</source>
        <translation>The servo parameters are the latest, no update needed!</translation>
    </message>
    <message>
        <source>请先升级伺服固件版本为7.0.1.9以上</source>
        <translation>Please first upgrade the servo firmware to a version above 7.0.1.9</translation>
    </message>
    <message>
        <source>伺服保留参数列表文件格式错误，无法写入伺服参数</source>
        <translation>The list of servo parameters to keep has a wrong format, the servo parameters cannot be written</translation>
    </message>
    <message>
        <source>上次覆盖伺服参数未完成，请再次点击覆盖最新参数</source>
        <translation>The last overwrite did not finish: press Overwrite with latest parameters again</translation>
    </message>
    <message>
        <source>%1的伺服参数文件中%2的参数值为空或不是数字，未写入任何伺服参数</source>
        <translation>The servo parameter file of %1 gives no number for %2; no servo parameter was written</translation>
    </message>
    <message>
        <source>在%1的伺服参数文件中，未写入任何伺服参数</source>
        <translation>In the servo parameter file of %1; no servo parameter was written</translation>
    </message>
    <message>
        <source>%1。
%2</source>
        <translation>%1.
%2</translation>
    </message>
    <message>
        <source>%1：已写入%2个参数，自%3起的%4个参数未写入</source>
        <translation>%1: %2 parameters written; the %4 from %3 on not written</translation>
    </message>
    <message>
        <source>未写入的关节：%1</source>
        <translation>Joints not written: %1</translation>
    </message>
</context>
<context>
    <name>ServoParamsPage</name>
    <message>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>ParaIndex:%1
</source>
        <translation>ParaIndex:%1
</translation>
    </message>
    <message>
        <source>配置参数超过限制!</source>
        <translation>The value is out of its limits or has too many decimals!</translation>
    </message>
    <message>
        <source>该文件中的数值均未导入：
%1</source>
        <translation>Nothing of this file was imported:
%1</translation>
    </message>
    <message>
        <source>该列只允许读，不允许写</source>
        <translation>This row can be read, not written</translation>
    </message>
    <message>
        <source>未导入Excel文件</source>
        <translation>No parameter table is loaded</translation>
    </message>
    <message>
        <source>没有勾选任何选项！</source>
        <translation>Nothing is checked!</translation>
    </message>
    <message>
        <source>读取成功</source>
        <comment>bubble</comment>
        <translation>Read OK</translation>
    </message>
    <message>
        <source>读取失败</source>
        <comment>bubble</comment>
        <translation>Read failed</translation>
    </message>
    <message>
        <source>写入成功</source>
        <comment>bubble</comment>
        <translation>Write OK</translation>
    </message>
    <message>
        <source>写入失败</source>
        <comment>bubble</comment>
        <translation>Write failed</translation>
    </message>
    <message>
        <source>读取成功!</source>
        <translation>Read successfully!</translation>
    </message>
    <message>
        <source>读取失败!</source>
        <translation>Read failed!</translation>
    </message>
    <message>
        <source>读取伺服参数失败!</source>
        <translation>The read request was refused!</translation>
    </message>
    <message>
        <source>获取伺服参数读取结果失败!</source>
        <translation>The read result did not come!</translation>
    </message>
    <message>
        <source>写入伺服参数失败</source>
        <translation>The write request was refused</translation>
    </message>
    <message>
        <source>获取伺服参数写入结果失败</source>
        <translation>The write result did not come</translation>
    </message>
    <message>
        <source>写入成功</source>
        <translation>Written successfully</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>Write failed</translation>
    </message>
    <message>
        <source>请导入正确的表格</source>
        <translation>Please import a correct table</translation>
    </message>
    <message>
        <source>未匹配到可导入的参数</source>
        <translation>No parameter of the file matches the table</translation>
    </message>
    <message>
        <source>导入成功</source>
        <translation>Imported</translation>
    </message>
    <message>
        <source>导出关节表格失败</source>
        <translation>The joint table could not be exported</translation>
    </message>
    <message>
        <source>导出关节表格成功</source>
        <translation>Joint table exported</translation>
    </message>
    <message>
        <source>无法打开文件%1：%2</source>
        <translation>Cannot open the file %1: %2</translation>
    </message>
    <message>
        <source>文件%1是空的</source>
        <translation>The file %1 is empty</translation>
    </message>
    <message>
        <source>文件%1的文本不属于可读取的任何一种编码（GB2312、GBK、GB18030、UTF-8）</source>
        <translation>The text of the file %1 is in none of the encodings read here (GB2312, GBK, GB18030, UTF-8)</translation>
    </message>
    <message>
        <source>文件%1的表头不是伺服参数表格或参数值文件的表头</source>
        <translation>The header of the file %1 is neither that of a servo parameter table nor that of a value file</translation>
    </message>
    <message>
        <source>文件%1第%2行的参数值不是数字</source>
        <translation>The parameter value on line %2 of the file %1 is not a number</translation>
    </message>
    <message>
        <source>文件%1中没有参数行</source>
        <translation>The file %1 holds no parameter line</translation>
    </message>
    <message>
        <source>文件%1缺少表头行</source>
        <translation>The file %1 has no header line</translation>
    </message>
    <message>
        <source>读取失败：控制服务已停止响应!</source>
        <translation>Read failed: the control service stopped!</translation>
    </message>
    <message>
        <source>写入失败：控制服务已停止响应!</source>
        <translation>Write failed: the control service stopped!</translation>
    </message>
    <message>
        <source>表中的数值属于%1</source>
        <translation>The values in the table belong to %1</translation>
    </message>
    <message>
        <source>表中的数值属于%1，确定要写入%2吗？</source>
        <translation>The values in the table belong to %1. Write them to %2?</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>数值属于其他关节</source>
        <translation>Values of another joint</translation>
    </message>
    <message>
        <source>%1的参数值为空</source>
        <translation>The value of %1 is empty</translation>
    </message>
    <message>
        <source>%1的参数值“%2”不是数字</source>
        <translation>The value &quot;%2&quot; of %1 is not a number</translation>
    </message>
    <message>
        <source>已写入%1个参数，以下%2个参数未写入：</source>
        <translation>%1 parameters written; these %2 not written:</translation>
    </message>
</context>
<context>
    <name>ShadowWindow</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>SystemToolSNRepairWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>SN码修复</source>
        <translation>SN repair</translation>
    </message>
    <message>
        <source>写入并绑定</source>
        <translation>Write and bind</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>当前机械臂SN码：</source>
        <translation>Current arm SN:</translation>
    </message>
    <message>
        <source>控制器SN码：</source>
        <translation>Controller SN:</translation>
    </message>
    <message>
        <source>控制柜SN码不能为空值，重新输入</source>
        <translation>The cabinet SN must not be empty, enter it again</translation>
    </message>
    <message>
        <source>控制柜中存储了机械臂的关键结构参数，请确保控制柜和机械臂的正确匹配，否则容易造成运动轨迹错误、碰撞等危险</source>
        <translation>The cabinet stores key structural parameters of the arm. Make sure cabinet and arm belong together, otherwise wrong motion paths, collisions and other hazards may result</translation>
    </message>
    <message>
        <source>机械臂SN码不能为空值，重新输入</source>
        <translation>The arm SN must not be empty, enter it again</translation>
    </message>
    <message>
        <source>绑定机械臂SN码：</source>
        <translation>Bound arm SN:</translation>
    </message>
    <message>
        <source>请输入</source>
        <translation>Please enter</translation>
    </message>
</context>
<context>
    <name>SystemToolSNWriteWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>SN码写入</source>
        <translation>SN write</translation>
    </message>
    <message>
        <source>写入并绑定</source>
        <translation>Write and bind</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>控制柜SN码不能为空值，重新输入</source>
        <translation>The cabinet SN must not be empty, enter it again</translation>
    </message>
    <message>
        <source>控制柜SN码：</source>
        <translation>Cabinet SN:</translation>
    </message>
    <message>
        <source>机器序列号：</source>
        <translation>Machine serial number:</translation>
    </message>
    <message>
        <source>机械臂SN码不能为空值，重新输入</source>
        <translation>The arm SN must not be empty, enter it again</translation>
    </message>
    <message>
        <source>机械臂SN码：</source>
        <translation>Arm SN:</translation>
    </message>
    <message>
        <source>请输入</source>
        <translation>Please enter</translation>
    </message>
</context>
<context>
    <name>Widget2ServoParamsProgress</name>
    <message>
        <source>处理中...</source>
        <translation>Processing...</translation>
    </message>
    <message>
        <source>写入成功！</source>
        <translation>Written successfully!</translation>
    </message>
    <message>
        <source>写入失败！</source>
        <translation>Write failed!</translation>
    </message>
    <message>
        <source>失败地址：</source>
        <translation>Failed addresses:</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>WidgetFirmwareCheckItem</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>修复</source>
        <translation>Repair</translation>
    </message>
    <message>
        <source>修复中</source>
        <translation>Repairing</translation>
    </message>
    <message>
        <source>修复失败</source>
        <translation>Repair failed</translation>
    </message>
    <message>
        <source>已修复</source>
        <translation>Repaired</translation>
    </message>
    <message>
        <source>请重启控制柜生效</source>
        <translation>Restart the cabinet to take effect</translation>
    </message>
</context>
<context>
    <name>WidgetServoParamsPassword</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>密码错误，请重新输入</source>
        <translation>Wrong password, enter it again</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>随机码：</source>
        <translation>Random code: </translation>
    </message>
</context>
<context>
    <name>WidgetSystemFileCheckTip</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>当前版本暂不支持该功能</source>
        <translation>This version does not support this function</translation>
    </message>
    <message>
        <source>当前控制版本没有文件清单，无法检测文件缺失</source>
        <translation>No list of files for this control version: missing files cannot be checked</translation>
    </message>
    <message>
        <source>文件无缺失</source>
        <translation>No file is missing</translation>
    </message>
    <message>
        <source>检测中...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>缺失文件：</source>
        <translation>Missing files:</translation>
    </message>
</context>
<context>
    <name>WidgetSystemToolTip</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>IP恢复</source>
        <translation>Restore IP</translation>
    </message>
    <message>
        <source>SN码不匹配</source>
        <translation>The SNs do not match</translation>
    </message>
    <message>
        <source>不恢复</source>
        <translation>Do not restore</translation>
    </message>
    <message>
        <source>修复中...</source>
        <translation>Repairing...</translation>
    </message>
    <message>
        <source>修复失败</source>
        <translation>Repair failed</translation>
    </message>
    <message>
        <source>修复完成</source>
        <translation>Repaired</translation>
    </message>
    <message>
        <source>参数恢复中...</source>
        <translation>Restoring the parameters...</translation>
    </message>
    <message>
        <source>参数恢复失败</source>
        <translation>Restoring the parameters failed</translation>
    </message>
    <message>
        <source>参数恢复成功</source>
        <translation>Parameters restored</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>导入文件SN码为空</source>
        <translation>The imported file has no SN</translation>
    </message>
    <message>
        <source>导入文件内容为空</source>
        <translation>The imported file is empty</translation>
    </message>
    <message>
        <source>导入文件打开失败</source>
        <translation>The imported file could not be opened</translation>
    </message>
    <message>
        <source>导入文件格式错误</source>
        <translation>The imported file has a wrong format</translation>
    </message>
    <message>
        <source>导出文件写入失败</source>
        <translation>Writing the export file failed</translation>
    </message>
    <message>
        <source>导出文件创建失败</source>
        <translation>Creating the export file failed</translation>
    </message>
    <message>
        <source>当前机器SN码为空</source>
        <translation>This machine has no SN</translation>
    </message>
    <message>
        <source>掉电存点参数导入中...</source>
        <translation>Importing the save point...</translation>
    </message>
    <message>
        <source>掉电存点参数导入失败</source>
        <translation>Importing the power-off save point failed</translation>
    </message>
    <message>
        <source>掉电存点参数导入成功</source>
        <translation>Power-off save point imported</translation>
    </message>
    <message>
        <source>掉电存点参数导出中...</source>
        <translation>Exporting the save point...</translation>
    </message>
    <message>
        <source>掉电存点参数导出成功</source>
        <translation>Power-off save point exported</translation>
    </message>
    <message>
        <source>掉电存点参数格式错误</source>
        <translation>The power-off save point is malformed</translation>
    </message>
    <message>
        <source>掉电存点参数获取失败</source>
        <translation>Reading the power-off save point failed</translation>
    </message>
    <message>
        <source>控制器返回数据异常，请重试或联系FAE解决</source>
        <translation>The controller returned wrong data, try again or contact the FAE</translation>
    </message>
    <message>
        <source>设置完成请重启控制柜后检查网关和IP是否可用</source>
        <translation>Done. Restart the cabinet, then check that gateway and IP work</translation>
    </message>
    <message>
        <source>请检查导出位置权限后重试</source>
        <translation>Check the permissions of the export location and try again</translation>
    </message>
    <message>
        <source>请检查控制器连接后重试</source>
        <translation>Check the controller connection and try again</translation>
    </message>
    <message>
        <source>请确保当前连接是无线连接，才可进行IP恢复</source>
        <translation>The IP can only be restored over a wireless connection: make sure you are connected wirelessly</translation>
    </message>
    <message>
        <source>请确认当前机器SN码后重试</source>
        <translation>Check this machine's SN and try again</translation>
    </message>
    <message>
        <source>请选择与当前机器匹配的掉电存点参数文件</source>
        <translation>Choose a power-off save point file of this machine</translation>
    </message>
    <message>
        <source>请选择包含SN码的掉电存点参数文件</source>
        <translation>Choose a power-off save point file with the SN</translation>
    </message>
    <message>
        <source>请选择有效的导出位置</source>
        <translation>Choose a valid export location</translation>
    </message>
    <message>
        <source>请选择有效的掉电存点参数文件</source>
        <translation>Choose a valid power-off save point file</translation>
    </message>
    <message>
        <source>请选择正确的掉电存点参数文件</source>
        <translation>Choose a correct power-off save point file</translation>
    </message>
    <message>
        <source>请重启下控制柜</source>
        <translation>Please restart the cabinet</translation>
    </message>
    <message>
        <source>请重试或联系FAE解决</source>
        <translation>Try again or contact the FAE</translation>
    </message>
</context>
<context>
    <name>WidgetToast</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
</context>
<context>
    <name>HostKeyDialog</name>
    <message>
        <source>控制器的主机密钥已改变</source>
        <translation>The controller&apos;s host key has changed</translation>
    </message>
    <message>
        <source>该控制器出示的主机密钥与上次记录的不同。若控制器未曾更换，可能有人冒充控制器，请拒绝连接。</source>
        <translation>This controller shows a host key other than the one recorded for it. If the controller was not replaced, another device may be posing as it: refuse the connection.</translation>
    </message>
    <message>
        <source>控制柜序列号：</source>
        <translation>Cabinet serial number:</translation>
    </message>
    <message>
        <source>IP地址：</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>记录的密钥指纹 (SHA-256)：</source>
        <translation>Recorded key fingerprint (SHA-256):</translation>
    </message>
    <message>
        <source>新的密钥指纹 (SHA-256)：</source>
        <translation>New key fingerprint (SHA-256):</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>Refuse</translation>
    </message>
    <message>
        <source>接受新密钥并连接</source>
        <translation>Accept the new key and connect</translation>
    </message>
</context>
<context>
    <name>ControllerWarn</name>
    <message>
        <source>当前控制器有报警信息</source>
        <translation>The controller reports alarms</translation>
    </message>
    <message>
        <source>建议使用Quenlo Pro清除报警后再进行升级等操作</source>
        <translation>Clear the alarms with Quenlo Pro before upgrading or similar work</translation>
    </message>
</context>
<context>
    <name>IsDisableControl</name>
    <message>
        <source>为确保人身安全，请保证机器为下使能状态</source>
        <translation>For your safety, make sure the robot is disabled</translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>下使能</source>
        <translation>Disable</translation>
    </message>
</context>
<context>
    <name>WifiSettingsWidget</name>
    <message>
        <source>0/22</source>
        <translation>0/22</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>SN码 / 自定义</source>
        <translation>SN / custom</translation>
    </message>
    <message>
        <source>WiFi 设置</source>
        <translation>Wi-Fi settings</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>字数超过限制，请检查</source>
        <translation>The name is too long, please check</translation>
    </message>
    <message>
        <source>定制前缀</source>
        <translation>Custom prefix</translation>
    </message>
    <message>
        <source>当前 SSID</source>
        <translation>Current SSID</translation>
    </message>
    <message>
        <source>新的 SSID</source>
        <translation>New SSID</translation>
    </message>
    <message>
        <source>输入的SSID不合法，请检查</source>
        <translation>The SSID entered is not valid, please check</translation>
    </message>
</context>
<context>
    <name>Upgrade2Widget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Firmware upgrade</translation>
    </message>
    <message>
        <source>升级过程中请勿关闭软件或断连</source>
        <translation>Do not close the tool or disconnect during the upgrade</translation>
    </message>
    <message>
        <source>重新升级</source>
        <translation>Upgrade again</translation>
    </message>
    <message>
        <source>中断升级</source>
        <translation>Interrupt</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>导出日志</source>
        <translation>Export logs</translation>
    </message>
    <message>
        <source>下载固件</source>
        <translation>Download firmware</translation>
    </message>
    <message>
        <source>扫描磁盘</source>
        <translation>Scan disk</translation>
    </message>
    <message>
        <source>升级末端IO固件</source>
        <translation>Upgrade terminal IO firmware</translation>
    </message>
    <message>
        <source>升级伺服固件</source>
        <translation>Upgrade servo firmware</translation>
    </message>
    <message>
        <source>升级安全IO固件</source>
        <translation>Upgrade safety IO firmware</translation>
    </message>
    <message>
        <source>升级馈能板固件</source>
        <translation>Upgrade feedback board firmware</translation>
    </message>
    <message>
        <source>升级主控板固件</source>
        <translation>Upgrade main control board</translation>
    </message>
    <message>
        <source>升级IO板卡固件</source>
        <translation>Upgrade IO board firmware</translation>
    </message>
    <message>
        <source>升级通用IO固件</source>
        <translation>Upgrade universal IO firmware</translation>
    </message>
    <message>
        <source>升级升压板固件</source>
        <translation>Upgrade boost board firmware</translation>
    </message>
    <message>
        <source>完成进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>升级固件失败！</source>
        <translation>Firmware upgrade failed!</translation>
    </message>
    <message>
        <source>升级XML失败！</source>
        <translation>XML upgrade failed!</translation>
    </message>
    <message>
        <source>固件升级中...</source>
        <translation>Upgrading firmware...</translation>
    </message>
    <message>
        <source>升级固件成功！</source>
        <translation>Firmware upgraded!</translation>
    </message>
    <message>
        <source>下载固件中...</source>
        <translation>Downloading firmware...</translation>
    </message>
    <message>
        <source>下载固件成功！</source>
        <translation>Firmware downloaded!</translation>
    </message>
    <message>
        <source>下载固件失败！</source>
        <translation>Firmware download failed!</translation>
    </message>
    <message>
        <source>下载失败请检查机器和网络连接！</source>
        <translation>Download failed: check the computer and its network connection!</translation>
    </message>
    <message>
        <source>与控制器的连接已断开</source>
        <translation>Connection to the controller lost</translation>
    </message>
    <message>
        <source>升级包已下载并保留，请重新连接控制器后再进行一键升级</source>
        <translation>The package was downloaded and is kept. Connect to the controller again, then start the one-key upgrade again.</translation>
    </message>
    <message>
        <source>扫描磁盘中...</source>
        <translation>Scanning the disk...</translation>
    </message>
    <message>
        <source>扫描磁盘成功！</source>
        <translation>Disk scanned!</translation>
    </message>
    <message>
        <source>扫描磁盘失败！</source>
        <translation>Disk scan failed!</translation>
    </message>
    <message>
        <source>末端IO固件升级中...</source>
        <translation>Upgrading terminal IO firmware...</translation>
    </message>
    <message>
        <source>升级末端IO固件成功！</source>
        <translation>Terminal IO firmware upgraded!</translation>
    </message>
    <message>
        <source>升级末端IO固件失败！</source>
        <translation>Terminal IO firmware upgrade failed!</translation>
    </message>
    <message>
        <source>升级末端XML失败！</source>
        <translation>Terminal XML upgrade failed!</translation>
    </message>
    <message>
        <source>请重新升级末端IO或联系技术支持</source>
        <translation>Upgrade the terminal IO again or contact technical support</translation>
    </message>
    <message>
        <source>伺服固件升级中...</source>
        <translation>Upgrading servo firmware...</translation>
    </message>
    <message>
        <source>升级伺服固件成功！</source>
        <translation>Servo firmware upgraded!</translation>
    </message>
    <message>
        <source>升级伺服固件失败！</source>
        <translation>Servo firmware upgrade failed!</translation>
    </message>
    <message>
        <source>升级伺服XML失败！</source>
        <translation>Servo XML upgrade failed!</translation>
    </message>
    <message>
        <source>请重新升级伺服固件或联系技术支持</source>
        <translation>Upgrade the servo firmware again or contact technical support</translation>
    </message>
    <message>
        <source>安全IO固件升级中...</source>
        <translation>Upgrading safety IO firmware...</translation>
    </message>
    <message>
        <source>升级安全IO固件成功！</source>
        <translation>Safety IO firmware upgraded!</translation>
    </message>
    <message>
        <source>升级安全IO固件失败！</source>
        <translation>Safety IO firmware upgrade failed!</translation>
    </message>
    <message>
        <source>升级安全XML失败！</source>
        <translation>Safety XML upgrade failed!</translation>
    </message>
    <message>
        <source>请重新升级安全IO或联系技术支持</source>
        <translation>Upgrade the safety IO again or contact technical support</translation>
    </message>
    <message>
        <source>升级安全IO板A失败!</source>
        <translation>Safety IO board A upgrade failed!</translation>
    </message>
    <message>
        <source>升级安全IO板B失败!</source>
        <translation>Safety IO board B upgrade failed!</translation>
    </message>
    <message>
        <source>主控板升级中...</source>
        <translation>Upgrading the main control board...</translation>
    </message>
    <message>
        <source>升级主控板成功！</source>
        <translation>Main control board upgraded!</translation>
    </message>
    <message>
        <source>升级主控板失败！</source>
        <translation>Main control board upgrade failed!</translation>
    </message>
    <message>
        <source>升级主控板失败，请联系技术支持</source>
        <translation>Main control board upgrade failed, contact technical support</translation>
    </message>
    <message>
        <source>升级IO板固件</source>
        <translation>Upgrade IO board firmware</translation>
    </message>
    <message>
        <source>IO板固件升级中...</source>
        <translation>Upgrading IO board firmware...</translation>
    </message>
    <message>
        <source>升级IO板固件成功！</source>
        <translation>IO board firmware upgraded!</translation>
    </message>
    <message>
        <source>升级IO板固件失败！</source>
        <translation>IO board firmware upgrade failed!</translation>
    </message>
    <message>
        <source>升级IO板卡XML失败！</source>
        <translation>IO board XML upgrade failed!</translation>
    </message>
    <message>
        <source>请重新升级IO板卡或联系技术支持</source>
        <translation>Upgrade the IO board again or contact technical support</translation>
    </message>
    <message>
        <source>升压板固件升级中...</source>
        <translation>Upgrading boost board firmware...</translation>
    </message>
    <message>
        <source>升级升压板固件成功！</source>
        <translation>Boost board firmware upgraded!</translation>
    </message>
    <message>
        <source>升级升压板固件失败！</source>
        <translation>Boost board firmware upgrade failed!</translation>
    </message>
    <message>
        <source>升级升压板XML失败！</source>
        <translation>Boost board XML upgrade failed!</translation>
    </message>
    <message>
        <source>请重新升级升压板固件或联系技术支持</source>
        <translation>Upgrade the boost board firmware again or contact technical support</translation>
    </message>
    <message>
        <source>馈能板固件升级中...</source>
        <translation>Upgrading feedback board firmware...</translation>
    </message>
    <message>
        <source>升级馈能板固件成功！</source>
        <translation>Feedback board firmware upgraded!</translation>
    </message>
    <message>
        <source>升级馈能板固件失败！</source>
        <translation>Feedback board firmware upgrade failed!</translation>
    </message>
    <message>
        <source>请先重启控制柜，并将安全io固件单独升级为V2.4.0.0，再重启控制柜，重新进行一键升级</source>
        <translation>Restart the cabinet, upgrade the safety IO firmware alone to V2.4.0.0, restart the cabinet again and run the one-key upgrade again</translation>
    </message>
    <message>
        <source>通用IO固件升级中...</source>
        <translation>Upgrading universal IO firmware...</translation>
    </message>
    <message>
        <source>升级通用固件成功！</source>
        <translation>Universal IO firmware upgraded!</translation>
    </message>
    <message>
        <source>升级通用IO固件失败！</source>
        <translation>Universal IO firmware upgrade failed!</translation>
    </message>
    <message>
        <source>升级通用XML失败！</source>
        <translation>Universal XML upgrade failed!</translation>
    </message>
    <message>
        <source>请重新升级通用IO或请联系技术支持</source>
        <translation>Upgrade the universal IO again or contact technical support</translation>
    </message>
    <message>
        <source>请先重启控制柜，并将通用io固件单独升级为V2.3.1，再重启控制柜，重新进行一键升级</source>
        <translation>Restart the cabinet, upgrade the universal IO firmware alone to V2.3.1, restart the cabinet again and run the one-key upgrade again</translation>
    </message>
    <message>
        <source>升级暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>通用IO固件升级完成会自动断电，需重启控制柜确认固件是否升级成功</source>
        <translation>The cabinet powers off when the universal IO firmware is upgraded: restart it to confirm that the upgrade succeeded</translation>
    </message>
    <message>
        <source>请点击 好的 按钮之后,重启或开启小型柜子的开关,待设备重新出现在设备列表中后点击 连接。</source>
        <translation>Press OK, then restart or switch on the small cabinet; when the device is listed again, press Connect.</translation>
    </message>
    <message>
        <source>升级完成会断电，请按柜子船型开关重启一次。</source>
        <translation>The cabinet powers off when the upgrade is done: press its rocker switch once to restart it.</translation>
    </message>
    <message>
        <source>升级完成，请按柜子后面的船型开关重启。</source>
        <translation>Upgrade done: restart with the rocker switch at the back of the cabinet.</translation>
    </message>
</context>
<context>
    <name>PowerOffRestartDialog</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>提醒</source>
        <translation>Reminder</translation>
    </message>
    <message>
        <source>当前阶段升级已完成，请断电重启，再继续升级</source>
        <translation>This stage of the upgrade is done: power the cabinet off and on, then continue the upgrade</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TipWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>温馨提示</source>
        <translation>Reminder</translation>
    </message>
    <message>
        <source>该控制柜版本相关固件未提前下载到本地需先联网下载
</source>
        <translation>The firmware for this cabinet version is not on this computer: connect to the internet and download it first
</translation>
    </message>
    <message>
        <source>好的，我知道了～</source>
        <translation>OK, got it</translation>
    </message>
</context>
<context>
    <name>IsControlLogBusyWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>请确保控制器日志为关闭状态，否则无法继续升级。</source>
        <translation>Make sure the controller log is closed, otherwise the upgrade cannot go on.</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>结束这些进程</source>
        <translation>End these processes</translation>
    </message>
    <message>
        <source>以下进程正在使用控制器日志分区：</source>
        <translation>These processes are using the controller&apos;s log partition:</translation>
    </message>
    <message>
        <source>进程 %1（用户 %2）：%3</source>
        <translation>Process %1 (user %2): %3</translation>
    </message>
    <message>
        <source>由进程 %1 启动：%2</source>
        <translation>started by process %1: %2</translation>
    </message>
    <message>
        <source>另有 %1 个进程也在使用，结束以上进程后再列出</source>
        <translation>%1 more use it; they are listed once those above have ended</translation>
    </message>
    <message>
        <source>未能查明使用日志分区的进程，请稍后点击确定重新检查</source>
        <translation>The processes using the log partition could not be named; press OK to check again in a moment</translation>
    </message>
    <message>
        <source>正在结束进程…</source>
        <translation>Ending the processes…</translation>
    </message>
    <message>
        <source>日志分区仍在使用中，请查看上面列出的进程</source>
        <translation>The log partition is still in use: see the processes listed above</translation>
    </message>
    <message>
        <source>未能结束进程：%1</source>
        <translation>The processes were not ended: %1</translation>
    </message>
    <message>
        <source>控制器正在进行升级，请等待其结束后再结束进程</source>
        <translation>The controller is running an upgrade: wait for its end before ending processes</translation>
    </message>
    <message>
        <source>控制器未能在限定时间内查看完它的所有进程（例如进程很多且打开的文件很多），因此无法列出使用日志分区的进程。请稍后点击确定重新检查</source>
        <translation>The controller could not look over all its processes in time (for instance many processes with many open files), so those using the log partition could not be named. Press OK to check again in a moment</translation>
    </message>
    <message>
        <source>控制器未能在限定时间内查看完它的所有进程，可能还有未列出的进程在使用日志分区</source>
        <translation>The controller could not look over all its processes in time: processes not listed may be using the log partition too</translation>
    </message>
</context>
<context>
    <name>UpgradeIsOldElectronicSkinWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>如果当前机器带电子皮肤，若升级至3.5.4及以上版本，电子皮肤会失效</source>
        <translation>If this machine has an electronic skin, the skin stops working after an upgrade to 3.5.4 or later</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>FormLookXmlVersion</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>WidgetSingleUpgrade</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>对应升级固件：</source>
        <translation>Matching firmware:</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>BIN (*.bin *.efw)</source>
        <translation>BIN (*.bin *.efw)</translation>
    </message>
    <message>
        <source>请先选择升级包</source>
        <translation>Choose an upgrade package first</translation>
    </message>
    <message>
        <source>升级包%1中没有适用于本控制器的%2</source>
        <translation>The upgrade package %1 holds no %2 for this controller</translation>
    </message>
    <message>
        <source>所有关节伺服固件</source>
        <translation>servo firmware of all joints</translation>
    </message>
    <message>
        <source>所有关节伺服XML</source>
        <translation>servo XML of all joints</translation>
    </message>
    <message>
        <source>J%1伺服固件</source>
        <translation>J%1 servo firmware</translation>
    </message>
    <message>
        <source>J%1伺服XML</source>
        <translation>J%1 servo XML</translation>
    </message>
    <message>
        <source>IO板固件</source>
        <translation>IO board firmware</translation>
    </message>
    <message>
        <source>IO板XML</source>
        <translation>IO board XML</translation>
    </message>
    <message>
        <source>安全IO板固件</source>
        <translation>safety IO board firmware</translation>
    </message>
    <message>
        <source>安全IO板XML</source>
        <translation>safety IO board XML</translation>
    </message>
    <message>
        <source>馈能板固件</source>
        <translation>feedback board firmware</translation>
    </message>
    <message>
        <source>馈能板XML</source>
        <translation>feedback board XML</translation>
    </message>
    <message>
        <source>通用IO板固件</source>
        <translation>universal IO board firmware</translation>
    </message>
    <message>
        <source>通用IO板XML</source>
        <translation>universal IO board XML</translation>
    </message>
    <message>
        <source>末端IO固件</source>
        <translation>terminal IO firmware</translation>
    </message>
    <message>
        <source>末端IO XML</source>
        <translation>terminal IO XML</translation>
    </message>
    <message>
        <source>请点击“浏览”选择要升级的固件文件</source>
        <translation>Click "Browse" to choose the firmware file to upgrade</translation>
    </message>
</context>
<context>
    <name>WidgetSingleUpgradeMainControl</name>
    <message>
        <source>请点击“浏览”选择要升级的主控文件夹</source>
        <translation>Click "Browse" to choose the main control folder to upgrade</translation>
    </message>
    <message>
        <source>升级包%1中没有主控版本</source>
        <translation>The package %1 holds no main control version</translation>
    </message>
    <message>
        <source>请先选择升级包</source>
        <translation>Choose an upgrade package first</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>升级主控板</source>
        <translation>Upgrade the main control board</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>对应升级的主控板：</source>
        <translation>Main control board to upgrade:</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Upgrade</translation>
    </message>
</context>
<context>
    <name>WidgetSingleUpgrading</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>升级中</source>
        <translation>Upgrading</translation>
    </message>
    <message>
        <source>升级成功，请重启控制柜（务必确保所有固件匹配）</source>
        <translation>Upgrade succeeded. Restart the control cabinet (make sure that all firmware matches)</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>升级失败！请联系FAE</source>
        <translation>Upgrade failed! Contact your FAE</translation>
    </message>
</context>
<context>
    <name>FileBackupWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>文件备份</source>
        <translation>File backup</translation>
    </message>
    <message>
        <source>备份位置：</source>
        <translation>Backup folder:</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>备份名称：</source>
        <translation>Backup name:</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>开始备份</source>
        <translation>Start backup</translation>
    </message>
    <message>
        <source>未选择相应的备份位置</source>
        <translation>No backup location chosen</translation>
    </message>
    <message>
        <source>备份包的压缩包名称为空</source>
        <translation>The backup archive has no name</translation>
    </message>
    <message>
        <source>备份文件已存在</source>
        <translation>The backup file exists</translation>
    </message>
    <message>
        <source>%1
已存在。替换：新的备份完成后覆盖它；保留：不写入任何文件。</source>
        <translation>%1
exists already. Replace: the new backup takes its place once complete. Keep: nothing is written.</translation>
    </message>
</context>
<context>
    <name>ReplaceQuestion</name>
    <message>
        <source>保留</source>
        <translation>Keep</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
</context>
<context>
    <name>FileRecoveryWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>文件恢复</source>
        <translation>File recovery</translation>
    </message>
    <message>
        <source>需要恢复文件名称：</source>
        <translation>Backup to restore:</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>提示：恢复文件前建议先进行一次备份，以防出现问题需要回退。</source>
        <translation>Note: back up first, so that you can go back if anything goes wrong.</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>开始恢复</source>
        <translation>Start recovery</translation>
    </message>
</context>
<context>
    <name>PowerOffPointParamsWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>掉电存点参数导出</source>
        <translation>Export power-off save point</translation>
    </message>
    <message>
        <source>导出位置：</source>
        <translation>Export folder:</translation>
    </message>
    <message>
        <source>导出名称：</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>提示：请选择掉电存点参数导出位置。</source>
        <translation>Note: choose where to export the power-off save point.</translation>
    </message>
    <message>
        <source>开始导出</source>
        <translation>Start export</translation>
    </message>
    <message>
        <source>掉电存点参数导入</source>
        <translation>Import power-off save point</translation>
    </message>
    <message>
        <source>导入文件：</source>
        <translation>File to import:</translation>
    </message>
    <message>
        <source>提示：导入掉电存点参数前请确认文件与当前机器匹配。</source>
        <translation>Note: make sure the file belongs to this robot before importing it.</translation>
    </message>
    <message>
        <source>开始导入</source>
        <translation>Start import</translation>
    </message>
    <message>
        <source>JSON (*.json);;All Files (*.*)</source>
        <translation>JSON (*.json);;All Files (*.*)</translation>
    </message>
    <message>
        <source>掉电存点参数文件已存在</source>
        <translation>The save-point file exists</translation>
    </message>
    <message>
        <source>%1
已存在。替换：新的导出完成后覆盖它；保留：不写入任何文件。</source>
        <translation>%1
exists already. Replace: the new export takes its place once complete. Keep: nothing is written.</translation>
    </message>
</context>
<context>
    <name>SystemFileTools</name>
    <message>
        <source>控制软件版本</source>
        <translation>the control software version</translation>
    </message>
    <message>
        <source>控制柜类型</source>
        <translation>the cabinet type</translation>
    </message>
    <message>
        <source>控制器类型</source>
        <translation>the controller type</translation>
    </message>
    <message>
        <source>未能从控制器读到%1，导出文件的名称中没有它</source>
        <translation>Not read from the controller: %1. The export's name lacks it.</translation>
    </message>
    <message>
        <source>文件备份</source>
        <translation>File backup</translation>
    </message>
    <message>
        <source>控制器版本</source>
        <translation>The controller version</translation>
    </message>
    <message>
        <source>控制柜型号</source>
        <translation>The cabinet model</translation>
    </message>
    <message>
        <source>机器本体</source>
        <translation>The robot arm</translation>
    </message>
    <message>
        <source>文件恢复</source>
        <translation>File recovery</translation>
    </message>
    <message>
        <source>提示：需重启控制柜完成文件恢复。</source>
        <translation>Note: restart the cabinet to complete the recovery.</translation>
    </message>
    <message>
        <source>解压失败，请尝试手动解压以下压缩包：%1</source>
        <translation>Unpacking failed, please try to unpack this archive by hand: %1</translation>
    </message>
    <message>
        <source>日志导出</source>
        <translation>Log export</translation>
    </message>
    <message>
        <source>控制器地址或名称不可用：%1</source>
        <translation>The controller address or a name cannot be used: %1</translation>
    </message>
    <message>
        <source>程序的工具文件夹不存在：%1</source>
        <translation>The program's tool folder is missing: %1</translation>
    </message>
    <message>
        <source>无法清空工作文件夹：%1</source>
        <translation>The work folder cannot be emptied: %1</translation>
    </message>
    <message>
        <source>控制器打包工程失败：%1</source>
        <translation>The controller could not pack the project: %1</translation>
    </message>
    <message>
        <source>控制器打包日志失败：%1</source>
        <translation>The controller could not pack the logs: %1</translation>
    </message>
    <message>
        <source>从控制器取回文件失败：%1</source>
        <translation>Fetching the file from the controller failed: %1</translation>
    </message>
    <message>
        <source>取回的文件无法改名：%1</source>
        <translation>The fetched file could not be renamed: %1</translation>
    </message>
    <message>
        <source>备份无法解压：%1</source>
        <translation>The backup could not be unpacked: %1</translation>
    </message>
    <message>
        <source>备份中的工程无法使用：%1</source>
        <translation>The project in the backup cannot be used: %1</translation>
    </message>
    <message>
        <source>上传工程到控制器失败：%1</source>
        <translation>Uploading the project to the controller failed: %1</translation>
    </message>
    <message>
        <source>控制器解包工程失败：%1</source>
        <translation>The controller could not unpack the project: %1</translation>
    </message>
    <message>
        <source>找不到文件 %1</source>
        <translation>File %1 not found</translation>
    </message>
    <message>
        <source>文件 %1 不完整或已损坏：%2</source>
        <translation>File %1 is incomplete or damaged: %2</translation>
    </message>
    <message>
        <source>%1 位于工程文件夹之外</source>
        <translation>%1 lies outside the project folder</translation>
    </message>
    <message>
        <source>无法在文件夹 %1 中写入：%2</source>
        <translation>Cannot write in the folder %1: %2</translation>
    </message>
    <message>
        <source>无法写入压缩包 %1</source>
        <translation>Cannot write the archive %1</translation>
    </message>
    <message>
        <source>无法命名压缩包 %1</source>
        <translation>Cannot name the archive %1</translation>
    </message>
    <message>
        <source>压缩包 %1 已存在，未被替换</source>
        <translation>The archive %1 exists already and was not replaced</translation>
    </message>
    <message>
        <source>服务日志已存在</source>
        <translation>The service logs exist</translation>
    </message>
    <message>
        <source>%1
已存在。替换：控制器上的文件覆盖其中的同名文件；保留：不写入任何文件。</source>
        <translation>%1
exists already. Replace: the controller's files take the place of those of their names in it. Keep: nothing is written.</translation>
    </message>
    <message>
        <source>%1 已存在，未被替换</source>
        <translation>%1 exists already and was not replaced</translation>
    </message>
    <message>
        <source>无法命名 %1</source>
        <translation>Cannot name %1</translation>
    </message>
</context>
<context>
    <name>Widget2FileRecoveryTip</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>是否确认要恢复文件到该机器?</source>
        <translation>Restore the files to this robot?</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>不相同，恢复失败</source>
        <translation> is not the same, recovery failed</translation>
    </message>
</context>
<context>
    <name>Widget2ProgressDialog</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>提示：备份过程中请勿断开机器或者关闭窗口</source>
        <translation>Note: do not disconnect the robot or close the window during the backup</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>文件备份中...</source>
        <translation>Backing up...</translation>
    </message>
    <message>
        <source>文件恢复中...</source>
        <translation>Restoring...</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>日志导出中...</source>
        <translation>Exporting logs...</translation>
    </message>
</context>
<context>
    <name>WidgetSystemLogExport</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>导出日志</source>
        <translation>Export logs</translation>
    </message>
    <message>
        <source>导出位置：</source>
        <translation>Export folder:</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>选择工程：</source>
        <translation>Project:</translation>
    </message>
    <message>
        <source>qqqqqqqqqqq</source>
        <translation>qqqqqqqqqqq</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>导出文件夹路径或者工程文件不能为空</source>
        <translation>Choose an export folder and a project</translation>
    </message>
    <message>
        <source>读取控制器的工程列表失败：%1</source>
        <translation>Could not read the controller's projects: %1</translation>
    </message>
    <message>
        <source>控制器上没有可导出的工程</source>
        <translation>There is no project on the controller to export</translation>
    </message>
    <message>
        <source>日志压缩包已存在</source>
        <translation>The log archive exists</translation>
    </message>
    <message>
        <source>%1
已存在。替换：新的导出完成后覆盖它；保留：不写入任何文件。</source>
        <translation>%1
exists already. Replace: the new export takes its place once complete. Keep: nothing is written.</translation>
    </message>
</context>
<context>
    <name>ReadAWriteBtnDelegate</name>
    <message>
        <source>Read</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Write</translation>
    </message>
</context>
<context>
    <name>TableModel</name>
    <message>
        <source>只读</source>
        <translation>Read-only</translation>
    </message>
    <message>
        <source>小数位</source>
        <translation>Decimals</translation>
    </message>
    <message>
        <source>映射索引</source>
        <translation>Mapped index</translation>
    </message>
    <message>
        <source>参数名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>默认值</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>最大值</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>最小值</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>参数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>参数索引</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>安全等级</source>
        <translation>Safety level</translation>
    </message>
    <message>
        <source>参数组</source>
        <translation>Group</translation>
    </message>
</context>
</TS>
